// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL tab in the real main window: a script typed into its editor and run
// with the window's keys, the failing text of an error selected, a runaway
// statement stopped from the progress panel, a slow run painted over the old
// result, the plan with its findings and the proposed index opened in a new
// tab, and the results as text.
#include "browser/Tessaly.SQLView.h"
#include "browser/Tessaly.SQLViewFactory.h"
#include "BrowserWindowTest.h"

#include "browser/Korrin.OperationProgress.h"
#include "browser/Tessaly.DBGrid.h"
#include "browser/Tessaly.TableValueSelector.h"
#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "editing/Korrin.DataSearch.h"
#include "editing/Korrin.RichEdit.h"
#include "editing/Tessaly.CellEditors.h"
#include "editing/Tessaly.GenerateRandomData.h"
#include "editing/Tessaly.MemoView.h"
#include "editing/Tessaly.SQLViewModel.h"
#include "ui/ModalScript.h"
#include "ui/controls/Korrin.DBNavigator.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.SynMemo.h"
#include "ui/dialogs/Korrin.Dialogs.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"
#include "ui/grid/DBGridDelegates.h"
#include "ui/grid/DBGridModel.h"
#include "support/PixelSamples.h"
#include "ui/Screenshots.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/skins/LookAndFeel.h"
#include "ui/skins/Tessaly.Skins.h"
#include "support/PaintCounter.h"
#include "support/SQLiteTestDatabase.h"
#include "ui/InputEvents.h"

#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <atomic>
#include <thread>

namespace {

using namespace BrowserTests;

bool WaitFor(const std::function<bool()> &ACondition)
{
    QDeadlineTimer deadline(20000);
    while (!ACondition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return ACondition();
}

class TSQLTabInMainWindowTest : public TBrowserWindowTest {
protected:
    void SetUp() override
    {
        TBrowserWindowTest::SetUp();
        SQLViewModel::RegisterServices();
        SQLViews::RegisterServices();
        FSettings.SetAutoSaveFiles(false);
    }
    void TearDown() override
    {
        // The window asks about unsaved scripts as it closes: discard them.
        for (int i = 0; i < 4; ++i) {
            FDialogs.AnswerOption(1);
        }
        TBrowserWindowTest::TearDown();
    }
    // The window with AScript's database open and current, its SQL tab in front.
    void OpenWithDatabase(const QString &AScript)
    {
        const QString file = MakeFile(QStringLiteral("sql.db"), AScript);
        OpenWindow();
        FDialogs.AnswerFile(file);
        Trigger("acFileOpen");
        ASSERT_FALSE(FModel->SQLTabs().isEmpty());
        FTab = dynamic_cast<TTessalySQLViewModel *>(FModel->SQLTabs().first());
        ASSERT_NE(FTab, nullptr);
        FModel->ViewModels()->SetSelected(FTab);
        Pump();
        FView = qobject_cast<QWidget *>(FTab->ViewContainer())->findChild<TTessalySQLView *>();
        ASSERT_NE(FView, nullptr);
        ASSERT_TRUE(FView->isVisible());
        FView->SynMemo()->setFocus();
        Pump();
    }
    TKorrinSynMemo *Editor() const { return FView->SynMemo(); }
    // Typed key by key; line breaks with the Return key.
    void Type(const QString &AText)
    {
        const QStringList lines = AText.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                QTest::keyClick(Editor(), Qt::Key_Return);
            }
            QTest::keyClicks(Editor(), lines.at(i));
        }
        Pump();
    }
    void Key(int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier)
    {
        QTest::keyClick(Editor(), Qt::Key(AKey), AModifiers);
        Pump();
        // A command that runs from the key press leaves the application thinking
        // Ctrl is still down; later tests would select as with Ctrl held.
        if (AModifiers & Qt::ControlModifier) {
            QTest::keyRelease(Editor(), Qt::Key_Control);
            Pump();
        }
    }
    int GridRows() const { return FView->Grid()->Model()->rowCount(); }
    int ColumnOf(const QString &AName) const
    {
        QAbstractItemModel *model = FView->Grid()->View()->model();
        for (int i = 0; i < model->columnCount(); ++i) {
            if (model->headerData(i, Qt::Horizontal).toString() == AName) {
                return i;
            }
        }
        return -1;
    }
    // Makes the first row's cell of AColumn current and clicks its edit button as a user does.
    void ClickEditButton(int AColumn)
    {
        QTableView *view = FView->Grid()->View();
        const QModelIndex index = view->model()->index(0, AColumn);
        view->setFocus();
        view->setCurrentIndex(index);
        view->scrollTo(index);
        Pump();
        const QRect button = TKorrinCellDelegate::EditButtonRect(view->visualRect(index), view->fontMetrics());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, button.center());
        Pump();
    }
    QString GridText(int ARow, int AColumn) const
    {
        TKorrinGridModel *model = FView->Grid()->Model();
        return model->data(model->index(ARow, AColumn)).toString();
    }
    int CountOf(const QString &ASQL)
    {
        TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
        QStringList values;
        database->GetValues(ASQL, values);
        return values.value(0).toInt();
    }

    TTessalySQLViewModel *FTab = nullptr;
    TTessalySQLView *FView = nullptr;
};

TEST_F(TSQLTabInMainWindowTest, TypedScriptRunsWithF5AndShowsItsRows)
{
    OpenWithDatabase(QStringLiteral("create table t(a, b); insert into t values (2, 'two'), (1, 'one');"));
    EXPECT_EQ(FView->ResultsHeight(), 0) << "no results before the first run";
    Type(QStringLiteral("insert into t values (3, 'three');\nselect a, b from t order by a;"));
    EXPECT_EQ(FTab->SQL(), QStringLiteral("insert into t values (3, 'three');\nselect a, b from t order by a;"));
    Key(Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return FTab->DataSet()->Active() && GridRows() == 3; }))
        << FTab->QueryStatus().toStdString();
    EXPECT_EQ(GridText(0, 1), QStringLiteral("one"));
    EXPECT_EQ(GridText(2, 1), QStringLiteral("three"));
    EXPECT_TRUE(FTab->QueryStatus().startsWith(QStringLiteral("Query executed in")));
    EXPECT_EQ(FTab->RowsAffectedStatus(), QStringLiteral("1 row affected, 1 total"));
    EXPECT_GT(FView->ResultsHeight(), 0);
    EXPECT_EQ(FView->Pages()->currentIndex(), 0);
    EXPECT_TRUE(FView->Grid()->isVisible());
    EXPECT_TRUE(FView->Navigator()->isVisible());
    EXPECT_FALSE(FView->TextResults()->isVisible());
    // The window's status bar follows the tab.
    EXPECT_EQ(FModel->QueryStatus(), FTab->QueryStatus());

    // Ctrl+F5 runs only the statement under the caret: the insert on the first line.
    Editor()->setCursorPosition(0, 5);
    Key(Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(CountOf(QStringLiteral("select count(*) from t")), 4);
}

TEST_F(TSQLTabInMainWindowTest, TheNavigatorsDeleteAsksOnceAndDeletesTheSelectedRows)
{
    OpenWithDatabase(
        QStringLiteral("create table t(a, b); insert into t values (1, 'one'), (2, 'two'), (3, 'three');"));
    Type(QStringLiteral("select a, b from t order by a;"));
    Key(Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return FTab->DataSet()->Active() && GridRows() == 3; }));
    TSQLiteDBGrid *grid = FView->Grid();
    for (const auto &[row, modifiers] : {std::pair{0, Qt::KeyboardModifiers()}, {2, Qt::ControlModifier}}) {
        const QRect cell = grid->View()->visualRect(grid->Model()->index(row, 1));
        QTest::mouseClick(grid->View()->viewport(), Qt::LeftButton, modifiers, cell.center());
        Pump();
    }
    ASSERT_EQ(grid->GetSelectedCount(), 2);
    QString question;
    TModalScript script;
    script.Then([&question](QWidget &AMessage) {
        question = AMessage.findChild<TKorrinLabel *>(QStringLiteral("Message"))->Caption();
        qobject_cast<TMessageForm *>(&AMessage)->SetModalResult(mrYes);
    });
    QTest::mouseClick(FView->Navigator()->Button(TNavigatorButton::nbDelete), Qt::LeftButton);
    Pump();
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(question, QStringLiteral("Delete the 2 selected records?"));
    EXPECT_EQ(CountOf(QStringLiteral("select count(*) from t")), 1);
    EXPECT_EQ(CountOf(QStringLiteral("select a from t")), 2);
}

TEST_F(TSQLTabInMainWindowTest, ErrorAfterNonAsciiTextSelectsTheFailingToken)
{
    OpenWithDatabase(QStringLiteral("create table t(a);"));
    FSettings.SetShowResults(TTessalySettings::TShowResults::srGrid);
    // Two statements: the error's offset counts from the second one's start in
    // the library's UTF-8, after text of two-, three- and four-byte characters.
    Editor()->setText(QStringLiteral("select 'Grüße € 😀' as x;\n\n  select 'ÄÖ', a frm t;"));
    Pump();
    FDialogs.AnswerOption(0);
    Key(Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return Editor()->hasSelectedText(); }));
    EXPECT_EQ(Editor()->selectedText(), QStringLiteral("t"));
    ASSERT_FALSE(FDialogs.Questions().isEmpty());
    EXPECT_TRUE(FDialogs.Questions().last().Prompt.contains(QStringLiteral("syntax error")))
        << FDialogs.Questions().last().Prompt.toStdString();
}

// Stop reaches a statement that never ends by itself; the click comes from
// another thread, as a user's click arrives while the statement runs.
TEST_F(TSQLTabInMainWindowTest, StopEndsARunawayRecursiveQueryAndKeepsWhatRanBefore)
{
    OpenWithDatabase(QStringLiteral("create table t(a);"));
    Type(QStringLiteral("insert into t values ('before');\n"
                        "with recursive r(n) as (select 1 union all select n + 1 from r) select count(*) from r;"));
    QPushButton *stop = FView->Progress()->StopButton();
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    const TSQLite3Driver &driver = *database->SQLite3Driver();
    const QString file = database->FileName();
    std::atomic<bool> go{false};
    std::thread user([&] {
        // The click comes once the first statement's row is in the file: a Stop
        // taken while the script is still being prepared rightly stops all of it.
        const TTestDatabase reader(driver, file);
        while (!go.load() || reader.Rows(QStringLiteral("select count(*) from t")).value(0) != QStringLiteral("1")) {
            // A poll, not a wait for time: the reader's lock must leave the writer room.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QMetaObject::invokeMethod(stop, "click", Qt::QueuedConnection);
    });
    go = true;
    Key(Qt::Key_F5);
    user.join();
    ASSERT_TRUE(WaitFor([&] { return !FTab->Running(); }));
    EXPECT_TRUE(FTab->QueryStatus().startsWith(QStringLiteral("Query aborted after")))
        << FTab->QueryStatus().toStdString();
    EXPECT_EQ(FTab->RowsAffectedStatus(), QStringLiteral("1 row affected, 1 total"));
    EXPECT_EQ(CountOf(QStringLiteral("select count(*) from t where a = 'before'")), 1);
    EXPECT_FALSE(FTab->DataSet()->Active() && GridRows() > 0 && GridText(0, 0) != QString());
}

// A script of 200,000 statements takes long to cut before its first statement:
// the panel shows and Stop and Escape work from the start, before anything ran.
TEST_F(TSQLTabInMainWindowTest, ALongScriptShowsThePanelAndStopsWhileItIsPrepared)
{
    OpenWithDatabase(QStringLiteral("create table t(a);"));
    QString script;
    for (int i = 0; i < 200000; ++i) {
        script += QStringLiteral("insert into t values (%1);\n").arg(i);
    }
    Editor()->setText(script);
    // A large text is handed to the tab once typing pauses; then F5 is enabled.
    ASSERT_TRUE(WaitFor([&] { return Action("acExecuteSQL")->isEnabled(); }));
    TKorrinOperationProgress *panel = FView->Progress();
    panel->SetDelay(0);
    // Runs far apart on the panel's clock: no Stop carries over to the next case.
    QElapsedTimer clock;
    clock.start();
    quint32 apart = 0;
    panel->SetTickCounter([&] { return quint32(clock.elapsed()) + apart; });
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    bool stepped = false;
    database->BeforePrepare = [&](TDLSQLiteDatabase *, const QString &ASQL) {
        stepped = stepped || ASQL.startsWith(QStringLiteral("insert"));
    };
    const std::pair<const char *, std::function<void()>> stops[] = {
        {"Stop clicked", [&] { panel->StopButton()->click(); }},
        {"Escape pressed", [&] { QTest::keyClick(Editor(), Qt::Key_Escape); }},
    };
    // Not a structured binding: clang 14 refuses to capture one in the lambda below.
    for (const auto &entry : stops) {
        const std::function<void()> &stop = entry.second;
        SCOPED_TRACE(entry.first);
        apart += 10 * TKorrinOperationProgress::StopCarryMs;
        const TPaintCounter paints(panel);
        bool preparing = false;
        bool shown = false;
        bool painted = false;
        // Delivered at the run's first turn of the loop.
        QMetaObject::invokeMethod(
            FView,
            [&] {
                preparing = FTab->Running() && !stepped;
                shown = panel->isVisible();
                painted = paints.Paints > 0;
                stop();
            },
            Qt::QueuedConnection);
        Key(Qt::Key_F5);
        ASSERT_TRUE(WaitFor([&] { return !FTab->Running(); }));
        EXPECT_TRUE(preparing);
        EXPECT_TRUE(shown);
        EXPECT_TRUE(painted);
        EXPECT_TRUE(FTab->QueryStatus().startsWith(QStringLiteral("Query aborted after")))
            << FTab->QueryStatus().toStdString();
        EXPECT_FALSE(stepped);
        EXPECT_FALSE(panel->isVisible()) << "a stopped run hides its panel at once";
    }
    database->BeforePrepare = nullptr;
    EXPECT_EQ(CountOf(QStringLiteral("select count(*) from t")), 0);
}

// Ctrl+F5 and Explain take the statement a user means wherever the caret is.
// Regression: on the blank line after the last statement they did nothing, and
// inside a trigger's body after a ";" or at its "end;" line they ran "end;".
TEST_F(TSQLTabInMainWindowTest, TheCurrentStatementIsTheOneTheUserMeansAtEveryCaretPlace)
{
    OpenWithDatabase(QStringLiteral("create table t(a); create table log(a);"));
    const QString trigger = QStringLiteral("create trigger tr after insert on t begin\n"
                                           "  insert into log values (new.a);\n"
                                           "end;");
    Editor()->setText(QStringLiteral("select 1 as first;\n") + trigger + QStringLiteral("\nselect 2 as last;\n"));
    Pump();
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    QStringList prepared;
    database->BeforePrepare = [&](TDLSQLiteDatabase *, const QString &ASQL) { prepared << ASQL; };
    const struct {
        const char *Name;
        int Line, Index;
        QString Statement;
        int StatementLine;
    } cases[] = {
        {"inside the first", 0, 3, QStringLiteral("select 1 as first;"), 1},
        {"right after the first, before the trigger", 0, 18, trigger, 2},
        {"right after a semicolon in the trigger's body", 2, 33, trigger, 2},
        {"start of the trigger's end line", 3, 0, trigger, 2},
        {"end of the last", 4, 17, QStringLiteral("select 2 as last;"), 5},
        {"the blank line after the last", 5, 0, QStringLiteral("select 2 as last;"), 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        database->Execute(QStringLiteral("drop trigger if exists tr"));
        const qsizetype questions = FDialogs.Questions().size();
        Editor()->setCursorPosition(c.Line, c.Index);
        Pump();
        prepared.clear();
        Key(Qt::Key_F5, Qt::ControlModifier);
        ASSERT_TRUE(WaitFor([&] { return !FTab->Running(); }));
        EXPECT_TRUE(prepared.contains(c.Statement)) << prepared.join(u'\n').toStdString();
        EXPECT_FALSE(prepared.contains(QStringLiteral("end;")));
        EXPECT_EQ(FDialogs.Questions().size(), questions) << "no error";
        EXPECT_EQ(CountOf(QStringLiteral("select count(*) from sqlite_schema where type = 'trigger'")),
                  c.Statement == trigger ? 1 : 0);
        Key(Qt::Key_L, Qt::ControlModifier);
        EXPECT_EQ(FView->PlanHeader()->text(),
                  QStringLiteral("Plan for the statement at line %1").arg(c.StatementLine));
    }
    database->BeforePrepare = nullptr;
}

namespace {

// The program's own prompt for a missing value in place of the scripted one.
class TPromptFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TInputQueryDialog>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TInputQueryDialog, IInputQueryDialog>(QStringLiteral("TInputQueryDialog"));
    }
};

class TSQLTabPromptInMainWindowTest : public TSQLTabInMainWindowTest {
protected:
    void RegisterServices() override
    {
        TSQLTabInMainWindowTest::RegisterServices();
        // Registered before the scripted dialogs: the first factory of an interface answers.
        RegisterServiceFactory(std::make_unique<TPromptFactory>());
    }
};

} // namespace

// A value the script does not give is asked for in the prompt over the window; the
// value typed comes back as the next default, and a cancelled prompt runs nothing.
TEST_F(TSQLTabPromptInMainWindowTest, AMissingParameterIsAskedForInThePromptOverTheWindow)
{
    OpenWithDatabase(QStringLiteral("create table t(a);"));
    Type(QStringLiteral("insert into t values (:n);\nselect sum(a) * 2 as twice from t;"));
    struct TAnswer {
        const char *Name;
        QString Typed;
        bool Ok;
        QString Default;
        int Rows;
        QString Twice;
    };
    const TAnswer answers[] = {
        {"typed", QStringLiteral("21"), true, QString(), 1, QStringLiteral("42")},
        {"the default taken", QString(), true, QStringLiteral("21"), 2, QStringLiteral("84")},
        {"cancelled", QString(), false, QStringLiteral("21"), 2, QStringLiteral("84")},
    };
    for (const TAnswer &answer : answers) {
        SCOPED_TRACE(answer.Name);
        QString caption, prompt, shownDefault;
        TModalScript script;
        script.Then([&](QWidget &ADialog) {
            caption = ADialog.windowTitle();
            auto *value = ADialog.findChild<TKorrinSynMemo *>(QStringLiteral("mmValue"));
            ASSERT_NE(value, nullptr);
            shownDefault = value->Text();
            for (QLabel *label : ADialog.findChildren<QLabel *>()) {
                if (label->text().contains(QStringLiteral(":n"))) {
                    prompt = label->text();
                }
            }
            Screenshots::Save(ADialog, QStringLiteral("sql-tab-parameter-prompt"));
            if (!answer.Typed.isEmpty()) {
                value->SetText(answer.Typed);
            }
            TVclHelper *sheet = ADialog.findChild<TVclHelper *>();
            ASSERT_NE(sheet, nullptr);
            (answer.Ok ? sheet->OkButton() : sheet->CancelButton())->click();
        });
        // The prompt before was the active window.
        auto *window = qobject_cast<QWidget *>(FForm.data());
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        Editor()->setFocus();
        Pump();
        const qsizetype questions = FDialogs.Questions().size();
        Key(Qt::Key_F5);
        ASSERT_TRUE(WaitFor([&] { return !FTab->Running() && script.StepsLeft() == 0; }));
        EXPECT_EQ(caption, QStringLiteral("Missing parameter value"));
        EXPECT_TRUE(prompt.contains(QStringLiteral("Please enter the value for :n:"))) << prompt.toStdString();
        EXPECT_EQ(shownDefault, answer.Default);
        EXPECT_EQ(FDialogs.Questions().size(), questions) << "no error box";
        EXPECT_EQ(CountOf(QStringLiteral("select count(*) from t")), answer.Rows);
        ASSERT_TRUE(WaitFor([&] { return FTab->DataSet()->Active() && GridRows() == 1; }));
        EXPECT_EQ(GridText(0, 0), answer.Twice);
    }
    // The typed digits were bound as the integer they are.
    EXPECT_EQ(CountOf(QStringLiteral("select count(*) from t where typeof(a) = 'integer'")), 2);
}

TEST_F(TSQLTabInMainWindowTest, PlanShowsFindingsAndCreateIndexOpensTheProposalInANewTabUnrun)
{
    OpenWithDatabase(QStringLiteral("create table t(a, b); create table u(x, y);"));
    Type(QStringLiteral("select 1;\nselect * from u cross join t where t.a = u.x;"));
    EXPECT_EQ(FView->PlanEmptyLabel()->text(),
              QStringLiteral("No plan yet. Explain the statement the cursor is in, or the selected text."));
    Key(Qt::Key_L, Qt::ControlModifier);
    ASSERT_NE(FView->Plan(), nullptr);
    EXPECT_EQ(FView->Pages()->currentIndex(), 1);
    EXPECT_EQ(FView->PlanHeader()->text(), QStringLiteral("Plan for the statement at line 2"));
    EXPECT_TRUE(FView->PlanTree()->isVisible());
    ASSERT_GE(FView->PlanTree()->topLevelItemCount(), 1);
    EXPECT_TRUE(FView->PlanTree()->topLevelItem(0)->text(0).startsWith(QStringLiteral("SCAN")))
        << FView->PlanTree()->topLevelItem(0)->text(0).toStdString();
    ASSERT_EQ(FView->FindingsTree()->topLevelItemCount(), 2);
    // The finding with a proposal is the one in focus.
    EXPECT_EQ(FView->FindingsTree()->currentItem(), FView->FindingsTree()->topLevelItem(1));
    ASSERT_TRUE(FView->CreateIndexButton()->isEnabled());
    FView->FindingsTree()->setCurrentItem(FView->FindingsTree()->topLevelItem(0));
    EXPECT_FALSE(FView->CreateIndexButton()->isEnabled());
    FView->FindingsTree()->setCurrentItem(FView->FindingsTree()->topLevelItem(1));

    const int tabs = int(FModel->SQLTabs().size());
    FView->CreateIndexButton()->click();
    Pump();
    ASSERT_EQ(FModel->SQLTabs().size(), tabs + 1);
    auto *proposal = dynamic_cast<TTessalySQLViewModel *>(FModel->SQLTabs().last());
    EXPECT_EQ(proposal->SQL(), QStringLiteral("CREATE INDEX [idx_t_a] ON [t]([a])"));
    EXPECT_FALSE(proposal->DataSet()->Active());
    EXPECT_EQ(CountOf(QStringLiteral("select count(*) from sqlite_schema where type = 'index'")), 0) << "nothing ran";
    auto *newView = qobject_cast<QWidget *>(proposal->ViewContainer())->findChild<TTessalySQLView *>();
    ASSERT_NE(newView, nullptr);
    EXPECT_EQ(newView->SynMemo()->text(), proposal->SQL());

    // A selection of three statements: three captions and the plural header from its first line.
    FModel->ViewModels()->SetSelected(FTab);
    Pump();
    Editor()->setText(QStringLiteral("\n\nselect * from t;\nselect * from u;\nselect a from t where a = 1;"));
    Editor()->setSelection(2, 0, 4, 28);
    Key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(FView->PlanHeader()->text(), QStringLiteral("Plan for 3 statements, from line 3"));
    EXPECT_EQ(FView->PlanTree()->topLevelItemCount(), 3);
    // Blank text selected: nothing happens.
    const TQueryPlan *before = FView->Plan();
    Editor()->setText(QStringLiteral("   \n  "));
    Editor()->selectAll();
    Key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(FView->Plan(), before);
}

TEST_F(TSQLTabInMainWindowTest, ResultsAsTextHideTheGridAndItsNavigator)
{
    OpenWithDatabase(QStringLiteral("create table t(name); insert into t values ('alpha'), ('beta');"));
    FSettings.SetShowResults(TTessalySettings::TShowResults::srText);
    Type(QStringLiteral("select name from t order by name;"));
    Key(Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return FView->TextResults()->text().contains(QStringLiteral("beta")); }));
    EXPECT_TRUE(FView->TextResults()->text().contains(QStringLiteral("alpha")));
    EXPECT_TRUE(FView->TextResults()->isVisible());
    EXPECT_FALSE(FView->Grid()->isVisible());
    EXPECT_FALSE(FView->Navigator()->isVisible());
    // Back to the grid in every open tab.
    FSettings.SetShowResults(TTessalySettings::TShowResults::srGrid);
    Pump();
    EXPECT_TRUE(FView->Grid()->isVisible());
    EXPECT_FALSE(FView->TextResults()->isVisible());
}

// The factory's bindings carry the settings and the current database to every open tab.
TEST_F(TSQLTabInMainWindowTest, TabsFollowTheSettingsAndTheDatabaseCurrentInTheTree)
{
    const QString other = MakeFile(QStringLiteral("other.db"), QStringLiteral("create table o(x);"));
    OpenWithDatabase(QStringLiteral("create table t(a);"));
    FModel->NewSQLTabWithSQL(QStringLiteral("select 1;"));
    Pump();
    ASSERT_EQ(FModel->SQLTabs().size(), 2);
    auto *second = dynamic_cast<TTessalySQLViewModel *>(FModel->SQLTabs().last());
    auto *secondView = qobject_cast<QWidget *>(second->ViewContainer())->findChild<TTessalySQLView *>();
    ASSERT_NE(secondView, nullptr);

    QFont font(QStringLiteral("Monospace"), 15);
    FSettings.SetEditorFont(font);
    FSettings.SetBooleanFalseValues(QStringLiteral("nope"));
    FSettings.SetTabWidth(7);
    for (TTessalySQLView *view : {FView, secondView}) {
        EXPECT_EQ(view->EditorFont().pointSize(), 15);
        EXPECT_EQ(view->TextResults()->font().pointSize(), 15);
        EXPECT_EQ(view->SynMemo()->tabWidth(), 7);
    }
    EXPECT_EQ(FTab->BooleanValues(), QStringLiteral("nope"));
    EXPECT_EQ(second->BooleanValues(), QStringLiteral("nope"));

    FDialogs.AnswerFile(other);
    Trigger("acFileOpen");
    Select(QStringLiteral("other"));
    TDLSQLiteMetadata *current = FModel->MetadataList()->CurrentMetadata();
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->Database()->FileName().endsWith(QStringLiteral("other.db")));
    EXPECT_EQ(FTab->Metadata(), current);
    EXPECT_EQ(second->Metadata(), current);
}

// Scripts remembered by an earlier run open again in SQL tabs, on screen.
TEST_F(TSQLTabInMainWindowTest, RememberedScriptsReopenInTheirOwnTabs)
{
    const QString first = FFolder.FilePath(QStringLiteral("first.sql"));
    const QString second = FFolder.FilePath(QStringLiteral("second.sql"));
    for (const auto &[file, text] : {std::pair{first, "select 1;"}, std::pair{second, "select 'zwei';"}}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    }
    FSettings.SetSQLFiles({first, second});
    OpenWindow();
    ASSERT_TRUE(WaitFor([&] { return FModel->SQLTabs().size() == 2; }));
    QStringList shown;
    for (ISQLTabViewModel *tab : FModel->SQLTabs()) {
        // A tab's view is built when the tab first comes in front.
        FModel->ViewModels()->SetSelected(dynamic_cast<TViewModel *>(tab));
        auto *view =
            qobject_cast<QWidget *>(dynamic_cast<TViewModel *>(tab)->ViewContainer())->findChild<TTessalySQLView *>();
        ASSERT_NE(view, nullptr);
        shown << tab->FileName() + u'=' + view->SynMemo()->text();
    }
    EXPECT_EQ(shown, QStringList({first + QStringLiteral("=select 1;"), second + QStringLiteral("=select 'zwei';")}));
}

// Running the same select again asks the library nothing of the schema (the fields, indexes and
// foreign keys of its table were read on the first run); a change made by another connection is seen.
TEST_F(TSQLTabInMainWindowTest, ARerunReadsTheSchemaOnlyAfterItChanged)
{
    OpenWithDatabase(QStringLiteral("create table parent(id integer primary key, name text);"
                                    "insert into parent values (1, 'one');"
                                    "create table child(id integer primary key, note text,"
                                    " parent_id integer references parent(id));"
                                    "insert into child values (1, 'a note', 1);"));
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    QStringList catalogReads;
    database->BeforePrepare = [&](TDLSQLiteDatabase *, const QString &ASQL) {
        for (const char *word : {"table_info", "table_list", "index_list", "index_info", "foreign_key_list",
                                 "sqlite_master", "sqlite_schema"}) {
            if (ASQL.contains(QLatin1String(word), Qt::CaseInsensitive)) {
                catalogReads << ASQL;
                return;
            }
        }
    };
    TSQLiteDBGrid *grid = FView->Grid();
    // Each run ends with its grid's foreign keys known, as a lookup asks for them.
    const auto run = [&] {
        catalogReads.clear();
        Key(Qt::Key_F5);
        return WaitFor([&] { return FTab->DataSet()->Active() && GridRows() == 1; }) && !grid->ForeignKeys().empty();
    };
    Type(QStringLiteral("select * from child;"));
    ASSERT_TRUE(run()) << FTab->QueryStatus().toStdString();
    EXPECT_FALSE(catalogReads.isEmpty());
    ASSERT_TRUE(run()) << FTab->QueryStatus().toStdString();
    EXPECT_EQ(catalogReads, QStringList());
    EXPECT_EQ(grid->ForeignKeys().size(), 1U);

    {
        TDLSQLiteDatabase other;
        other.SetFileName(database->FileName());
        other.SetConnected(true);
        other.Execute(QStringLiteral("alter table child add column other_id integer references parent(id)"));
    }
    ASSERT_TRUE(run()) << FTab->QueryStatus().toStdString();
    EXPECT_FALSE(catalogReads.isEmpty());
    EXPECT_GE(ColumnOf(QStringLiteral("other_id")), 0);
    EXPECT_EQ(grid->ForeignKeys().size(), 2U);
    database->BeforePrepare = nullptr;
}

// A rerun prepares its statement once: its parameters, its fields, its open and the grid's column origins
// come from that prepare and from the first run; a table rebuilt by another connection is described anew.
TEST_F(TSQLTabInMainWindowTest, ARerunPreparesItsStatementOnce)
{
    FSettings.SetShowEditButtons(true);
    OpenWithDatabase(QStringLiteral("create table parent(id integer primary key, name text);"
                                    "insert into parent values (1, 'one'), (2, 'two');"
                                    "create table child(id integer primary key, note text,"
                                    " parent_id integer references parent(id));"
                                    "insert into child values (1, 'a note', 2);"));
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    QStringList prepared;
    database->BeforePrepare = [&](TDLSQLiteDatabase *, const QString &ASQL) { prepared << ASQL; };
    TSQLiteDBGrid *grid = FView->Grid();
    const auto run = [&] {
        prepared.clear();
        Key(Qt::Key_F5);
        return WaitFor([&] { return FTab->DataSet()->Active() && GridRows() == 1; }) && !grid->ForeignKeys().empty();
    };
    const auto statementPrepares = [&] {
        return prepared.filter(QRegularExpression(QStringLiteral("^select \\* from child;?$"))).size();
    };
    Type(QStringLiteral("select * from child;"));
    ASSERT_TRUE(run()) << FTab->QueryStatus().toStdString();
    ASSERT_TRUE(run()) << FTab->QueryStatus().toStdString();
    EXPECT_EQ(statementPrepares(), 1) << prepared.join(u'\n').toStdString();
    // The versions the run notes are those of the read it began with.
    EXPECT_EQ(prepared.filter(QStringLiteral("schema_version")).size(), 0) << prepared.join(u'\n').toStdString();
    EXPECT_EQ(prepared.filter(QStringLiteral("data_version")).size(), 1) << prepared.join(u'\n').toStdString();

    {
        TDLSQLiteDatabase other;
        other.SetFileName(database->FileName());
        other.SetConnected(true);
        other.Execute(QStringLiteral("drop table child; create table child(parent_id integer references parent(id),"
                                     " id integer primary key, note text);"
                                     "insert into child values (2, 1, 'a note');"));
    }
    ASSERT_TRUE(run()) << FTab->QueryStatus().toStdString();
    const int column = ColumnOf(QStringLiteral("parent_id"));
    ASSERT_GE(column, 0);
    EXPECT_LT(column, ColumnOf(QStringLiteral("note")));
    EXPECT_EQ(GridText(0, column), QStringLiteral("2"));
    // The origins are those of the new column order: the key column still picks from the parent.
    EXPECT_TRUE(grid->HasCellEditor(grid->Model()->ColumnField(column), false));
    database->BeforePrepare = nullptr;
}

// Another program commits a row and then holds the file: the result's check for
// outside changes answers busy quietly, and the result reads the row once the file is free.
TEST_F(TSQLTabInMainWindowTest, AnOutsideCommitUnderAHeldLockReachesTheResultOnceTheFileIsFree)
{
    // The result refreshes itself by the settings the program serves.
    RegisterServiceFactory(std::make_unique<BrowserTests::TSettingsService>(&FSettings));
    OpenWithDatabase(QStringLiteral("create table child(id integer primary key, note text);"
                                    "insert into child values (1, 'a note');"));
    auto *database = dynamic_cast<TDLSQLiteDatabaseExt *>(FModel->MetadataList()->CurrentMetadata()->Database());
    ASSERT_NE(database, nullptr);
    Type(QStringLiteral("select * from child;"));
    Key(Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return FTab->DataSet()->Active() && GridRows() == 1; }))
        << FTab->QueryStatus().toStdString();
    TDLSQLiteDatabase other;
    other.SetFileName(database->FileName());
    other.SetConnected(true);
    other.Execute(QStringLiteral("insert into child values (2, 'from outside')"));
    other.Execute(QStringLiteral("begin exclusive"));
    ASSERT_TRUE(WaitFor([&] {
        Advance(1000);
        return database->BusyChangeChecks() >= 2;
    })) << "the change check waited for the lock";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(GridRows(), 1);
    other.Execute(QStringLiteral("commit"));
    other.SetConnected(false);
    EXPECT_TRUE(WaitFor([&] {
        Advance(1000);
        return GridRows() == 2;
    })) << GridRows();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Every run painted the result's headers again, though the same columns came back.
TEST_F(TSQLTabInMainWindowTest, ARerunOfTheSameColumnsLeavesTheHeadersAsTheyAre)
{
    OpenWithDatabase(QStringLiteral("create table t(a, b); insert into t values (1, 'one'), (2, 'two');"));
    QTableView *view = FView->Grid()->View();
    // Wider than the window's least width with every bar and status panel a run
    // shows: a narrow window grows to that width while a slow run lets the loop
    // through, and the headers would move with it.
    QWidget *window = view->window();
    window->resize(1600, window->height());
    ASSERT_TRUE(WaitFor([&] { return window->width() == 1600; }));
    // A run ends once the grid took its result and the window painted it.
    const auto run = [&] {
        const int resets = FView->Grid()->Model()->ResetCount();
        Key(Qt::Key_F5);
        const bool done = WaitFor([&] {
            return FView->Grid()->Model()->ResetCount() > resets && FTab->DataSet()->Active() && GridRows() == 2;
        });
        Pump();
        return done;
    };
    Type(QStringLiteral("select a, b from t order by a;"));
    ASSERT_TRUE(run()) << FTab->QueryStatus().toStdString();
    // What the first run left to paint is painted now, not counted against the rerun.
    view->window()->repaint();
    TPaintCounter columns(view->horizontalHeader()->viewport());
    TPaintCounter rows(view->verticalHeader()->viewport());
    ASSERT_TRUE(run()) << FTab->QueryStatus().toStdString();
    EXPECT_EQ(columns.Paints, 0);
    EXPECT_EQ(rows.Paints, 0);

    // Other columns: the titles are painted again and show them.
    Editor()->selectAll();
    Type(QStringLiteral("select b, a from t order by a;"));
    ASSERT_TRUE(run()) << FTab->QueryStatus().toStdString();
    EXPECT_GT(columns.Paints, 0);
    EXPECT_EQ(ColumnOf(QStringLiteral("b")), 0);
    EXPECT_EQ(GridText(1, 0), QStringLiteral("two"));
}

// A result read from one table looks its foreign-key values up in the parent, as the Data tab does;
// a join's result has no table to write to and gets no lookup.
TEST_F(TSQLTabInMainWindowTest, ForeignKeyCellOfOneTablesResultPicksItsValueFromTheParent)
{
    FSettings.SetShowEditButtons(true);
    OpenWithDatabase(QStringLiteral("create table parent(id integer primary key, name text);"
                                    "insert into parent values (1, 'one'), (2, 'two'), (3, 'three');"
                                    "create table child(id integer primary key, note text,"
                                    " parent_id integer references parent(id));"
                                    "insert into child values (1, 'a note', 2);"));
    auto *window = qobject_cast<QWidget *>(FForm.data());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    TSQLiteDBGrid *grid = FView->Grid();
    ASSERT_TRUE(grid->ShowEditButtons());
    Type(QStringLiteral("select * from child;"));
    Key(Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return FTab->DataSet()->Active() && GridRows() == 1; }))
        << FTab->QueryStatus().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !grid->ForeignKeys().empty(); }));
    const int column = ColumnOf(QStringLiteral("parent_id"));
    ASSERT_GE(column, 0);
    EXPECT_TRUE(grid->HasCellEditor(grid->Model()->ColumnField(column), false));

    // The picked value shows in the cell at once, unposted: the navigator's Cancel brings the stored
    // value back, its Post writes the picked one.
    for (const TNavigatorButton button : {TNavigatorButton::nbCancel, TNavigatorButton::nbPost}) {
        const bool post = button == TNavigatorButton::nbPost;
        SCOPED_TRACE(post ? "posted" : "cancelled");
        TModalScript script;
        script.Then([](QWidget &ADialog) {
            auto *form = qobject_cast<TfrmTableValueSelector *>(&ADialog);
            ASSERT_NE(form, nullptr) << ADialog.metaObject()->className();
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Select foreign key main.parent.id"));
            ASSERT_TRUE(QTest::qWaitFor([form] { return form->Grid()->View()->hasFocus(); }, 5000));
            EXPECT_EQ(form->SelectedValue(), Variant(qint64(2)));
            QTest::keyClick(form->Grid()->View(), Qt::Key_Down);
            Pump();
            form->OKButton()->click();
        });
        ClickEditButton(column);
        EXPECT_EQ(script.StepsLeft(), 0);
        ASSERT_EQ(FTab->DataSet()->State(), TDataSetState::dsEdit);
        EXPECT_EQ(GridText(0, column), QStringLiteral("3"));
        if (post) {
            Screenshots::Save(*grid, QStringLiteral("sql-tab-foreign-key-picked"));
        }
        QTest::mouseClick(FView->Navigator()->Button(button), Qt::LeftButton);
        Pump();
        EXPECT_EQ(FTab->DataSet()->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(GridText(0, column), post ? QStringLiteral("3") : QStringLiteral("2"));
        EXPECT_EQ(CountOf(QStringLiteral("select parent_id from child")), post ? 3 : 2);
    }

    Editor()->setText(
        QStringLiteral("select c.id, c.parent_id, p.name from child c join parent p on p.id = c.parent_id;"));
    // The picker's window was the active one.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Editor()->setFocus();
    Pump();
    Key(Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return ColumnOf(QStringLiteral("name")) >= 0; }));
    Pump();
    const int joined = ColumnOf(QStringLiteral("parent_id"));
    ASSERT_GE(joined, 0);
    EXPECT_TRUE(grid->ForeignKeys().empty());
    EXPECT_FALSE(grid->HasCellEditor(grid->Model()->ColumnField(joined), false));
    TModalScript none;
    none.Then([](QWidget &ADialog) { ADialog.close(); });
    ClickEditButton(joined);
    EXPECT_EQ(none.StepsLeft(), 1) << "the join's cell opens nothing";
}

// The tab with results, with an error selected and with a plan, in the light and dark skins.
TEST_F(TSQLTabInMainWindowTest, ScreenshotsInBothSkins)
{
    const bool skins = LookAndFeel::PainterManagerExists();
    TLookAndFeelPainter *const painter = skins ? LookAndFeel::RootPainter() : nullptr;
    if (!skins) {
        LookAndFeel::CreatePainterManager();
        Skins::RegisterSkins();
    }
    OpenWithDatabase(QStringLiteral("create table t(a, b); insert into t values (1, 'one'), (2, 'two');"
                                    "create table u(x, y);"));
    auto *window = qobject_cast<QWidget *>(FForm.data());
    const auto shoot = [&](const QString &AName, bool ADark) {
        Pump();
        const QImage image = window->grab().toImage();
        image.save(ScreenshotPath(QStringLiteral("sql_tab_%1_%2").arg(AName, ADark ? u"dark" : u"light")));
        // The editor's ground follows the skin.
        QWidget *editor = Editor()->viewport();
        const QPoint corner = editor->mapTo(window, QPoint(editor->width() - 4, editor->height() - 4));
        const QColor ground = image.pixelColor(corner * image.devicePixelRatio());
        EXPECT_EQ(ground.lightness() < 128, ADark) << AName.toStdString() << ground.name().toStdString();
    };
    for (const auto &[skin, dark] : {std::pair{"DeepWhite", false}, std::pair{"DeepBlack", true}}) {
        SCOPED_TRACE(skin);
        Panel()->SetLookAndFeel(QString::fromLatin1(skin));
        Editor()->setText(QStringLiteral("select a, b from t order by a;"));
        Pump();
        Key(Qt::Key_F5);
        ASSERT_TRUE(WaitFor([&] { return GridRows() == 2; }));
        shoot(QStringLiteral("results"), dark);
        // The results page shows the grid's rows below the editor.
        EXPECT_GT(FView->Grid()->mapTo(window, QPoint(0, 0)).y(), Editor()->mapTo(window, QPoint(0, 0)).y());

        Editor()->setText(QStringLiteral("select 'é' frm t;"));
        Pump();
        FDialogs.AnswerOption(0);
        Key(Qt::Key_F5);
        ASSERT_TRUE(WaitFor([&] { return Editor()->hasSelectedText(); }));
        shoot(QStringLiteral("error"), dark);

        Editor()->setText(QStringLiteral("select * from u cross join t where t.a = u.x;"));
        Editor()->setCursorPosition(0, 3);
        Pump();
        Key(Qt::Key_L, Qt::ControlModifier);
        ASSERT_TRUE(FView->FindingsTree()->isVisible());
        shoot(QStringLiteral("plan"), dark);
        Editor()->setText(QString());
        FView->Pages()->setCurrentIndex(0);
    }
    // The skins go as they came: later tests paint with the standard look.
    qobject_cast<QWidget *>(FForm.data())->close();
    Pump();
    if (!skins) {
        LookAndFeel::ApplyPainter(LookAndFeel::StandardPainter());
        Skins::UnregisterSkins();
        LookAndFeel::FreePainterManager();
    } else if (painter) {
        LookAndFeel::ApplyPainter(painter);
    }
}

// The window on the program's own settings object, as it runs: a theme picked
// there applies the look before the window hears of the change.
class TSQLTabOnGlobalSettingsTest : public TSQLTabInMainWindowTest {
protected:
    void SetUp() override
    {
        TSQLTabInMainWindowTest::SetUp();
        Settings::CreateGlobalSettings({});
        TTessalySettings &global = *TTessalySettings::Global();
        global.SetSQLiteLibrary(FSettings.SQLiteLibrary());
        global.SetCheckUpdateDays(0);
        global.SetRememberOpenDatabases(false);
        global.SetAutoSaveFiles(false);
        global.SetShowToolbar(true);
    }
    void TearDown() override
    {
        TSQLTabInMainWindowTest::TearDown();
        Settings::FreeGlobalSettings();
    }
    TTessalySettings *ModelSettings() override { return TTessalySettings::Global(); }
};

// A theme switched from the window's theme box left the SQL editor white, the
// menu bar light and the toolbar's dark glyphs on the dark bar until a restart.
TEST_F(TSQLTabOnGlobalSettingsTest, AThemeSwitchReachesTheEditorTheMenuBarAndTheIconsAtOnce)
{
    const bool skins = LookAndFeel::PainterManagerExists();
    TLookAndFeelPainter *const painter = skins ? LookAndFeel::RootPainter() : nullptr;
    if (!skins) {
        LookAndFeel::CreatePainterManager();
        Skins::RegisterSkins();
    }
    TTessalySettings &global = *TTessalySettings::Global();
    global.SetThemeMode(QStringLiteral("Light"));
    OpenWithDatabase(QStringLiteral("create table t(a);"));
    Editor()->setText(QStringLiteral("select a from t;"));
    auto *window = qobject_cast<QWidget *>(FForm.data());
    auto *box = window->findChild<QComboBox *>(QStringLiteral("StylesCombo"));
    ASSERT_NE(box, nullptr);
    QMenuBar *menu = Window()->menuBar();
    ASSERT_NE(menu, nullptr);
    // The status the window shows once it has started.
    FModel->SetQueryStatus(QStringLiteral("Ready"));
    auto *status = window->findChild<QLabel *>(QStringLiteral("QueryStatusPanel"));
    ASSERT_NE(status, nullptr);
    for (const auto &[mode, dark] : {std::pair{"Dark", true}, std::pair{"Light", false}, std::pair{"Dark", true}}) {
        SCOPED_TRACE(mode);
        box->setCurrentIndex(box->findText(QString::fromLatin1(mode)));
        emit box->textActivated(QString::fromLatin1(mode));
        Pump();
        EXPECT_TRUE(WaitFor([&] { return status->isVisible(); })) << "the status panels stay hidden";
        EXPECT_EQ(status->text(), QStringLiteral("Ready"));
        const QImage image = window->grab().toImage();
        image.save(ScreenshotPath(QStringLiteral("sql_tab_theme_switched_%1").arg(dark ? u"dark" : u"light")));
        const qreal ratio = image.devicePixelRatio();
        const auto groundOf = [&](QWidget *AWidget, const QRect &AArea) {
            return PixelSamples::Ground(image, PixelSamples::InImage(image, *AWidget, *window, AArea));
        };
        QWidget *editor = Editor()->viewport();
        const QColor editorGround = groundOf(editor, QRect(editor->width() / 2, 4, editor->width() / 2 - 4, 40));
        EXPECT_EQ(editorGround.lightness() < 128, dark) << "editor " << editorGround.name().toStdString();
        const QColor menuGround = groundOf(menu, QRect(menu->width() / 2, 0, menu->width() / 4, menu->height()));
        EXPECT_EQ(menuGround.lightness() < 128, dark) << "menu bar " << menuGround.name().toStdString();
        // Its captions read on it as the rest of the window's text does.
        QAction *first = menu->actions().value(0);
        ASSERT_NE(first, nullptr);
        const QRect caption = PixelSamples::InImage(image, *menu, *window, menu->actionGeometry(first));
        EXPECT_GE(PixelSamples::Contrast(PixelSamples::Ink(image, caption, menuGround), menuGround), 4.5);
        // Every enabled icon of every bar reads against the bar.
        int buttons = 0;
        for (TBar *bar : window->findChildren<TBar *>()) {
            if (!bar->isVisible()) {
                continue;
            }
            for (QAction *action : bar->actions()) {
                auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(action));
                if (button == nullptr || !button->isVisible() || !action->isEnabled() || action->icon().isNull()) {
                    continue;
                }
                ++buttons;
                const QRect rect(button->mapTo(window, QPoint(0, 0)), button->size());
                EXPECT_GE(PixelSamples::IconContrast(image, rect, ratio), 3.0) << action->text().toStdString();
            }
        }
        EXPECT_GT(buttons, 0);
    }
    Editor()->setText(QString());
    window->close();
    Pump();
    if (!skins) {
        LookAndFeel::ApplyPainter(LookAndFeel::StandardPainter());
        Skins::UnregisterSkins();
        LookAndFeel::FreePainterManager();
    } else if (painter) {
        LookAndFeel::ApplyPainter(painter);
    }
}

// The statement under the caret, before and after it.
TEST(TTessalySQLViewStatement, IsTheOneAroundTheCaret)
{
    const struct {
        const char *Before, *After, *Statement;
    } cases[] = {
        {"select 1;", "\nselect 2;", "select 2;"},   {"select 1;\nsel", "ect 2;\nselect 3;", "select 2;"},
        {"select 1;\nselect 2", "", "select 2"},     {"", "select 1; select 2;", "select 1;"},
        {"select 1;\nselect 2;", "  ", "select 2;"}, {"", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Before);
        EXPECT_EQ(TTessalySQLView::CurrentStatement(QString::fromUtf8(c.Before), QString::fromUtf8(c.After)),
                  QString::fromUtf8(c.Statement));
    }
}

} // namespace

// Regression: an edit of a renamed result column went to the table column of
// the result's name (b = 9 below was written to t.b).
TEST_F(TSQLTabInMainWindowTest, AnEditOfARenamedResultColumnIsWrittenToItsOwnColumn)
{
    OpenWithDatabase(QStringLiteral("create table t(a, b); insert into t values (1, 2);"));
    Type(QStringLiteral("select a as b, b as a from t;"));
    Key(Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return FTab->DataSet()->Active() && GridRows() == 1; }));
    FTab->DataSet()->Edit();
    FTab->DataSet()->FieldByName(QStringLiteral("b"))->SetAsString(QStringLiteral("9"));
    FTab->DataSet()->Post();
    EXPECT_EQ(CountOf(QStringLiteral("select a from t")), 9);
    EXPECT_EQ(CountOf(QStringLiteral("select b from t")), 2);
}

TEST_F(TSQLTabInMainWindowTest, ASlowRunPaintsTheGridOverTheOldResultWhileItReadsTheNewOne)
{
    // A paint while the new result opens once read the old result's fields, already destroyed.
    OpenWithDatabase(QStringLiteral("create table t(a, b); insert into t values (1, 'one'), (2, 'two');"));
    Type(QStringLiteral("select a, b from t order by a;"));
    Key(Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return FTab->DataSet()->Active() && GridRows() == 2; }));
    // The new statement counts long before its first row; the panel shows at once and lets the loop run,
    // which paints the grid while the dataset is still opening.
    FView->Progress()->SetDelay(0);
    Editor()->setText(QStringLiteral("with recursive r(n) as (select 1 union all select n + 1 from r where n < 1000000)"
                                     " select count(*), max(n) from r;"));
    Pump();
    QWidget *cells = FView->Grid()->View()->viewport();
    QTimer::singleShot(0, cells, [cells] { cells->update(); });
    Key(Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return !FTab->Running() && GridRows() == 1 && GridText(0, 1) == u"1000000"; }))
        << FTab->QueryStatus().toStdString();
    EXPECT_EQ(FView->Grid()->Model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("max(n)"));
}

// Typing over a selection and running runs the new text: the editor's selection flag
// stayed set after the typing replaced the selection, and the run took the empty
// "selection" and ran the previous statement again.
TEST_F(TSQLTabInMainWindowTest, TypingOverASelectionRunsTheNewText)
{
    OpenWithDatabase(QStringLiteral("create table t(a, b); insert into t values (1, 2);"));
    Type(QStringLiteral("select a, b from t;"));
    Key(Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return FTab->DataSet()->Active() && GridRows() == 1; }));
    ASSERT_GE(ColumnOf(QStringLiteral("b")), 0);
    Key(Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(FTab->SelectedSQL(), QStringLiteral("select a, b from t;"));
    Type(QStringLiteral("select a, b as c from t;"));
    EXPECT_FALSE(Editor()->hasSelectedText());
    EXPECT_EQ(FTab->SelectedSQL(), QStringLiteral("select a, b as c from t;"));
    Key(Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return FTab->DataSet()->Active() && ColumnOf(QStringLiteral("c")) >= 0; }))
        << FTab->QueryStatus().toStdString();
    EXPECT_EQ(ColumnOf(QStringLiteral("b")), -1);
    EXPECT_EQ(FTab->DataSet()->FindField(QStringLiteral("b")), nullptr);

    // A part of the text selected by keyboard still runs alone.
    Editor()->setCursorPosition(0, 0);
    Key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_TRUE(Editor()->HasSelection());
    Key(Qt::Key_Delete);
    EXPECT_FALSE(Editor()->hasSelectedText());
    EXPECT_EQ(FTab->SQL(), QString());
}

// The result grid had no context menu: none of the editors, Set Cells, random
// data or Find was offered there.
TEST_F(TSQLTabInMainWindowTest, TheResultGridOffersTheDataMenuWithWhatAResultCannotTakeDisabled)
{
    CellEditors::RegisterServices();
    GenerateRandomData::RegisterServices();
    DataSearch::RegisterServices();
    OpenWithDatabase(QStringLiteral("create table notes(id integer primary key, body text, amount real);"
                                    "insert into notes values (1, 'first', 2.5);"
                                    "create table tags(id integer primary key, name text);"
                                    "insert into tags values (1, 'tag');"));
    auto *window = qobject_cast<QWidget *>(FForm.data());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    TSQLiteDBGrid *grid = FView->Grid();
    // Runs ASQL and right-clicks the first row's body cell as a user does; the menu that opened.
    // ALastColumn tells the new result from the one before.
    const auto menuOver = [&](const QString &ASQL, const QString &ALastColumn) -> QMenu * {
        // A dialog before was the active window.
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) {
            return nullptr;
        }
        Editor()->setText(ASQL);
        Editor()->setFocus();
        Pump();
        Key(Qt::Key_F5);
        if (!WaitFor([&] {
                return !FTab->Running() && FTab->DataSet()->Active() && GridRows() > 0 && ColumnOf(ALastColumn) >= 0;
            })) {
            return nullptr;
        }
        QTableView *view = grid->View();
        view->setFocus();
        view->setCurrentIndex(view->model()->index(0, ColumnOf(QStringLiteral("body"))));
        Pump();
        const QPoint at = view->visualRect(view->currentIndex()).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &click);
        Pump();
        for (QMenu *menu : window->findChildren<QMenu *>()) {
            if (menu->isVisible()) {
                return menu;
            }
        }
        return nullptr;
    };
    const auto item = [](QMenu &AMenu, const QString &AText) -> QAction * {
        for (QAction *action : AMenu.actions()) {
            if (action->text().remove(u'&') == AText) {
                return action;
            }
        }
        return nullptr;
    };

    QMenu *menu = menuOver(QStringLiteral("select * from notes"), QStringLiteral("amount"));
    ASSERT_NE(menu, nullptr) << FTab->QueryStatus().toStdString();
    EXPECT_EQ(menu->objectName(), QStringLiteral("MainDataPopupMenu")) << "the Data tab's menu";
    for (const char *text :
         {"Record Editor", "Text Editor", "Value Inspector", "Set Cells To Value", "Generate Random Data", "Find..."}) {
        QAction *action = item(*menu, QString::fromLatin1(text));
        ASSERT_NE(action, nullptr) << text;
        EXPECT_TRUE(action->isEnabled()) << text;
    }
    // The text editor from the menu edits the result's cell, and the table takes it.
    TModalScript script;
    script.Then([](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmMemoView *>(&ADialog);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Text Editor: body"));
        form->Memo()->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        InputEvents::KeyClicks(form->Memo(), QStringLiteral(" edited"));
        form->Button(QStringLiteral("btnOK"))->click();
    });
    QAction *textEditor = item(*menu, QStringLiteral("Text Editor"));
    menu->hide();
    textEditor->trigger();
    Pump();
    EXPECT_EQ(script.StepsLeft(), 0);
    FTab->DataSet()->Post();
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select body from notes")), QStringLiteral("first edited"));

    // Random data from the same menu fills the result's table, and the result shows the new rows.
    menu = menuOver(QStringLiteral("select * from notes"), QStringLiteral("amount"));
    ASSERT_NE(menu, nullptr) << FTab->QueryStatus().toStdString();
    script.Then([](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmGenerateRandomData *>(&ADialog);
        ASSERT_NE(form, nullptr);
        form->CountEdit()->SetText(QStringLiteral("3"));
        form->StartButton()->click();
        EXPECT_TRUE(form->DataModified()) << form->ProgressLabel()->text().toStdString();
        form->CloseButton()->click();
    });
    QAction *randomData = item(*menu, QStringLiteral("Generate Random Data"));
    menu->hide();
    randomData->trigger();
    Pump();
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from notes")), QStringLiteral("4"));
    EXPECT_TRUE(WaitFor([&] { return GridRows() == 4; })) << GridRows();

    // A read-only result (a join's rows): the same menu, what it cannot take disabled, not hidden.
    menu = menuOver(QStringLiteral("select n.body, t.name from notes n join tags t on t.id = n.id"),
                    QStringLiteral("name"));
    ASSERT_NE(menu, nullptr) << FTab->QueryStatus().toStdString();
    for (const char *text : {"Set Cells To Value", "Set Cells To Null", "Generate Random Data", "Numeric Editor"}) {
        QAction *action = item(*menu, QString::fromLatin1(text));
        ASSERT_NE(action, nullptr) << text;
        EXPECT_TRUE(action->isVisible()) << text;
        EXPECT_FALSE(action->isEnabled()) << text;
    }
    EXPECT_TRUE(item(*menu, QStringLiteral("Value Inspector"))->isEnabled());
    EXPECT_TRUE(item(*menu, QStringLiteral("Find..."))->isEnabled());
    QImage shot = window->grab().toImage();
    {
        QPainter painter(&shot);
        // Offscreen the menu pops where the cursor happens to be: shown at the clicked cell instead.
        QTableView *view = grid->View();
        const QPoint cell = view->viewport()->mapTo(window, view->visualRect(view->currentIndex()).center());
        painter.drawImage(QPoint(cell.x(), std::max(0, cell.y() - menu->height())), menu->grab().toImage());
    }
    shot.save(ScreenshotPath(QStringLiteral("sql_tab_result_menu")));
    menu->hide();
}
