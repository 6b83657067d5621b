// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.SQLViewModel.h"

#include "editing/Tessaly.SQLScript.h"

#include "shell/settings/Tessaly.Settings.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/grid/DBGridModel.h"
#include "ui/grid/Korrin.DBGrid.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Query.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"
#include "dataset/Fields.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.System.Services.h"
#include "system/MainThreadBusy.h"
#include "system/Tessaly.Folders.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Delivers what is queued now and returns without waiting. Work that depends on a timer needs
// WaitFor instead.
void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Processes events until ACondition holds or a generous wait ran out.
bool WaitFor(const std::function<bool()> &ACondition)
{
    // Gives up after 10 seconds. Each round handles events for at most about 20 ms, and the
    // condition is tested once more at the end, so one that came true in the last round still
    // counts.
    QDeadlineTimer deadline(10000);
    while (!ACondition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return ACondition();
}

// Registers an object owned by the test as the service I, without passing on ownership. The object
// must stay alive until the factories are cleared.
template <class T, class I> class TSharedFactory : public TServiceFactory {
public:
    explicit TSharedFactory(T *AObject) : FObject(AObject) {}
    TInterfaceRef CreateService() const override { return NonOwningServiceRef<T>(FObject); }
    TServiceClass ClassType() const override { return TServiceClass::Of<T, I>(QStringLiteral("TShared")); }

private:
    T *FObject;
};

// What the view would do: records error positions and answers the statement under its cursor.
class TFakeView : public QObject {
public:
    void ErrorPosition(QObject *, QString ASQL, int APosition, int ALength)
    {
        SQL = ASQL;
        Position = APosition;
        Length = ALength;
    }
    // Answers through the reference parameter, by the same StatementAt rules that the script tests
    // check on their own.
    void CurrentStatement(QObject *, QString &AStatement) { AStatement = SQLScript::StatementAt(Script, Cursor); }
    // The unused parameter gives it the shape of a notify event, so it can be attached to the
    // model as well as called directly. sendEvent delivers at once, so the key press is over when
    // this returns.
    void PressEscape(QObject *)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&Editor, &press);
    }

    QString SQL, Script;
    int Position = 0, Length = 0, Cursor = 0;
    QWidget Editor;
};

// A file that cannot be opened reads as empty, so comparing with expected bytes fails without a
// separate check.
QByteArray FileBytes(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Sets up a model over a real database file with scripted dialogs and a fake view. Tests start
// scripts through Run and look at two sides: the model's result and status, and the table itself,
// read with Values past the model.
class TTessalySQLViewModelTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        FDialogs.Register();
        // Registered before the model is created. Tests also change and read this same settings
        // object, for automatic refresh and for the recent scripts.
        RegisterServiceFactory(std::make_unique<TSharedFactory<TTessalySettings, ITessalyBaseSettings>>(&FSettings));
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("test.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        // The column has no declared type, so SQLite converts nothing on storing: 5 stays an
        // integer, 5.0 a real and '007' a text.
        FDatabase.Execute(QStringLiteral("create table t(a)"));
        FMetadata.SetDatabase(&FDatabase);
        FModel = std::make_unique<TTessalySQLViewModel>();
        FModel->SetMetadata(&FMetadata);
        FModel->SetOnSQLErrorPosition(TSQLErrorPositionEvent(&FView, &TFakeView::ErrorPosition));
        FModel->SetOnGetCurrentSQLStatement(TGetSQLEvent(&FView, &TFakeView::CurrentStatement));
    }
    void TearDown() override
    {
        // The model goes first, while the metadata, view and services it was given still exist.
        FModel.reset();
        // The probe is static and would outlive the test, together with references to the test's
        // locals that a lambda may have captured.
        TTessalySQLViewModel::SetActiveFormProbe(nullptr);
        // Delivers what the model left in the queue while the services are still registered.
        Pump();
        ClearServiceFactories();
    }

    // Passes the script both as the whole text and as the selection. ExecuteSQL returns when the
    // run is over, yet lets events through meanwhile, so a test can start a timer first and act in
    // the middle of the run.
    void Run(const QString &AScript)
    {
        FModel->SetSQL(AScript);
        FModel->SetSelectedSQL(AScript);
        FModel->ExecuteSQL();
    }
    // Reads through the database and not the model, so the model's result, status and parameters
    // are left alone.
    QStringList Values(const QString &ASQL)
    {
        QStringList values;
        FDatabase.GetValues(ASQL, values);
        return values;
    }
    QStringList ResultFields()
    {
        QStringList names;
        TDLQuery *query = FModel->DataSet();
        // A closed result gives an empty list, and fields hidden by the query are left out.
        for (int i = 0; query->Active() && i < query->FieldCount(); ++i) {
            if (query->Fields().Field(i)->Visible()) {
                names.append(query->Fields().Field(i)->FieldName());
            }
        }
        return names;
    }

    TempFolder FFolder;
    TScriptedDialogs FDialogs;
    TTessalySettings FSettings;
    TDLSQLiteDatabase FDatabase;
    TDLSQLiteMetadata FMetadata;
    TFakeView FView;
    std::unique_ptr<TTessalySQLViewModel> FModel;
};

TEST_P(TTessalySQLViewModelTest, RunsTheScriptAndShowsItsLastRowReturningStatement)
{
    // The third statement is the last one with rows, so it provides the result. The create after
    // it still runs but takes nothing away.
    Run(QStringLiteral("select 1 as first;\ninsert into t values (1);\nselect a as second from t;\n"
                       "create table u(b);"));
    EXPECT_EQ(ResultFields(), QStringList{QStringLiteral("second")});
    EXPECT_EQ(Values(QStringLiteral("select count(*) from u")), QStringList{QStringLiteral("0")});
    EXPECT_TRUE(FModel->QueryStatus().startsWith(QStringLiteral("Query executed in ")))
        << FModel->QueryStatus().toStdString();
    // The insert alone counts; selects and the create add nothing.
    EXPECT_EQ(FModel->RowsAffectedStatus(), QStringLiteral("1 row affected, 1 total"));

    // Nothing row-returning: the earlier result stays.
    Run(QStringLiteral("insert into t values (2); insert into t values (3);"));
    EXPECT_EQ(ResultFields(), QStringList{QStringLiteral("second")});
    // The first number belongs to this run, the second adds up over the model's runs: 1 before and
    // 2 now make 3.
    EXPECT_EQ(FModel->RowsAffectedStatus(), QStringLiteral("2 rows affected, 3 total"));
}

// Regression: a data change that returns rows ran as a plain statement and its
// rows were thrown away; running it again to see them wrote twice.
TEST_P(TTessalySQLViewModelTest, ShowsTheRowsOfADataChangeWithReturningAndRunsItOnce)
{
    struct TCase {
        const char *Script;
        QStringList Fields;
        QStringList Rows;
        QStringList Table;
        const char *Affected;
    };
    // The cases build on each other in one table: the insert leaves 1 and 2, the update makes 2
    // into 102, the delete removes 1. The totals grow accordingly from 2 to 3 to 4.
    const TCase cases[] = {
        {"insert into t values (1), (2) returning a, a * 10 as ten",
         {QStringLiteral("a"), QStringLiteral("ten")},
         {QStringLiteral("1:10"), QStringLiteral("2:20")},
         {QStringLiteral("1"), QStringLiteral("2")},
         "2 rows affected, 2 total"},
        {"update t set a = a + 100 where a = 2 returning a",
         {QStringLiteral("a")},
         {QStringLiteral("102")},
         {QStringLiteral("1"), QStringLiteral("102")},
         "1 row affected, 3 total"},
        {"select 1; with d(v) as (select 1) delete from t where a in (select v from d) returning a as gone",
         {QStringLiteral("gone")},
         {QStringLiteral("1")},
         {QStringLiteral("102")},
         "1 row affected, 4 total"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Script);
        Run(QString::fromUtf8(c.Script));
        EXPECT_EQ(FModel->RowsAffectedStatus(), QString::fromUtf8(c.Affected));
        EXPECT_EQ(ResultFields(), c.Fields);
        TDLQuery *query = FModel->DataSet();
        ASSERT_TRUE(query->Active());
        // Counting, walking and refreshing the rows read what the one run kept.
        EXPECT_EQ(query->RecordCount(), c.Rows.size());
        QStringList rows;
        // Goes to the end first and then back to the start, so the rows must be available for a
        // second pass.
        query->Last();
        for (query->First(); !query->Eof(); query->Next()) {
            QStringList values;
            for (const QString &field : c.Fields) {
                values.append(query->FieldByName(field)->AsString());
            }
            rows.append(values.join(u':'));
        }
        EXPECT_EQ(rows, c.Rows);
        // Refresh must not execute the statement again: a second insert would show as further rows
        // in the table check below.
        query->Refresh();
        Pump();
        EXPECT_EQ(Values(QStringLiteral("select a from t order by a")), c.Table);
    }
}

// The grid over the result is told of one new result per run, not of a close
// and an open, each of which it would lay out and paint.
TEST_P(TTessalySQLViewModelTest, ARunReplacesTheResultWithoutClosingItInBetween)
{
    FDatabase.Execute(QStringLiteral("insert into t values (1), (2)"));
    Run(QStringLiteral("select a from t"));
    ASSERT_TRUE(FModel->DataSet()->Active());
    TDataSource source;
    source.SetDataSet(FModel->DataSet());
    std::vector<TDataSetState> states;
    // Closing and reopening the query would show up here as state changes; the list has to stay
    // empty.
    source.OnStateChange = [&](TDataSource *ASource) { states.push_back(ASource->State()); };
    int changes = 0;
    // A null field means the change concerns the whole dataset; changes to single fields are not
    // counted.
    source.OnDataChange = [&](TDataSource *, TField *AField) { changes += AField == nullptr; };

    // The second run changes names, number of columns and row count (only 2 is greater than 1), so
    // the replacement has to work for a result of a different shape too.
    const struct {
        const char *SQL;
        QStringList Fields;
        int Rows;
    } runs[] = {{"select a from t", {QStringLiteral("a")}, 2},
                {"select a as b, a * 2 as c from t where a > 1", {QStringLiteral("b"), QStringLiteral("c")}, 1}};
    for (const auto &run : runs) {
        // Cleared before each run, so what attaching the source or the run before caused is not
        // counted.
        states.clear();
        changes = 0;
        Run(QString::fromUtf8(run.SQL));
        EXPECT_EQ(states, std::vector<TDataSetState>{}) << run.SQL;
        EXPECT_GE(changes, 1) << run.SQL << ": the new result was announced";
        EXPECT_EQ(ResultFields(), run.Fields) << run.SQL;
        EXPECT_EQ(FModel->DataSet()->RecordCount(), run.Rows) << run.SQL;
    }

    // Detached while both ends are still alive; the query belongs to the model and lives on after
    // this test's body.
    source.SetDataSet(nullptr);
}

TEST_P(TTessalySQLViewModelTest, RunsTheCurrentLineAndTheCurrentStatement)
{
    FModel->SetSQL(QStringLiteral("select 1 as one;\nselect 2 as two;"));
    // The line under the cursor normally comes from the view, so the test sets it by hand.
    FModel->SetCurrentSQLLine(QStringLiteral("select 2 as two;"));
    FModel->ExecuteSQLCurrentLine();
    EXPECT_EQ(ResultFields(), QStringList{QStringLiteral("two")});

    FView.Script = QStringLiteral("select 1 as one;\n\nselect 2 as two;\n");
    struct TCase {
        const char *Name;
        int Cursor;
        const char *Field;
    };
    // The first statement takes offsets 0 to 15, offset 17 is the blank line, and 35 is the end of
    // the script. The blank line counts to the statement before it, the end to the last one.
    for (const TCase &c :
         {TCase{"inside", 4, "one"}, TCase{"between", 17, "one"}, TCase{"after the last", 35, "two"}}) {
        SCOPED_TRACE(c.Name);
        FView.Cursor = c.Cursor;
        FModel->ExecuteSQLCurrentStatement();
        EXPECT_EQ(ResultFields(), QStringList{QString::fromLatin1(c.Field)});
    }
}

TEST_P(TTessalySQLViewModelTest, BindsExtendedParametersAndAsksForMissingOnes)
{
    // Queued in advance, because the question comes up inside Run. The answer looks like a number,
    // but its leading zeros make it a text.
    FDialogs.AnswerInputQuery(QStringLiteral("007"));
    // The parameters are set by the script itself and must keep their types up to the table. Only
    // :typed has no value, so exactly one question is expected although three parameters are used.
    Run(QStringLiteral(".set param :n = 5\n.set param :r = 5.0\n"
                       "insert into t values (:n); insert into t values (:r); insert into t values (:typed);\n"
                       ".reset params\n"
                       "select typeof(a) || ':' || a as v from t order by rowid;"));
    EXPECT_EQ(Values(QStringLiteral("select typeof(a) || ':' || a from t order by rowid")),
              (QStringList{QStringLiteral("integer:5"), QStringLiteral("real:5.0"), QStringLiteral("text:007")}));
    ASSERT_EQ(FDialogs.Questions().size(), 1);
    EXPECT_EQ(FDialogs.Questions().at(0).Caption, QStringLiteral("Missing parameter value"));
    EXPECT_EQ(FDialogs.Questions().at(0).Prompt, QStringLiteral("Please enter the value for :typed:"));

    // The typed value comes back as the default; a cancel stops the run silently.
    FDialogs.Cancel(TScriptedDialogs::TKind::dkInputQuery);
    // The .reset params of the run before removed the parameter, so it is asked for again, with
    // the last answer offered.
    Run(QStringLiteral("insert into t values (:typed); insert into t values (99);"));
    EXPECT_EQ(FDialogs.Questions().last().Value, QStringLiteral("007"));
    // Still 3: the cancel stopped the insert that asked and the one after it, which needs no
    // parameter.
    EXPECT_EQ(Values(QStringLiteral("select count(*) from t")), QStringList{QStringLiteral("3")});

    // A malformed extended line shows its error and stops the run there.
    FDialogs.AnswerOption(0);
    // The 8 goes in before the bad line and stays, the 9 is never reached, so the count rises from
    // 3 to 4.
    Run(QStringLiteral("insert into t values (8);\n.set param :a\ninsert into t values (9);"));
    EXPECT_EQ(FDialogs.Questions().last().Prompt, QStringLiteral("Extended syntax error"));
    EXPECT_EQ(Values(QStringLiteral("select count(*) from t")), QStringList{QStringLiteral("4")});

    // A plan asks for nothing.
    Run(QStringLiteral("explain query plan select * from t where a = :x"));
    // Still three: the first prompt, the cancelled one and the error box. The unbound :x raised no
    // question.
    EXPECT_EQ(FDialogs.Questions().size(), 3);
    EXPECT_TRUE(FModel->DataSet()->Active());
}

TEST_P(TTessalySQLViewModelTest, StopsALongStatementAndLeavesTheDatabaseUnchanged)
{
    bool deferredRan = false;
    bool deferredRanDuringRun = false;
    bool nestedRefused = false;
    QElapsedTimer sinceStop;
    std::shared_ptr<IAsync> async = CreateAsync();
    // Fires inside Run, because the running statement lets the event loop through. Without that
    // the stop would come only after the end.
    QTimer::singleShot(300, FModel.get(), [&] {
        // Deferred work must be held back while the run lasts: it could use the connection in the
        // middle of a statement.
        async->DoLater([&] {
            deferredRan = true;
            deferredRanDuringRun = FModel->Running();
        });
        try {
            // A second statement on the connection is refused with an exception and does not
            // disturb the running one.
            FDatabase.Execute(QStringLiteral("select 1"));
        } catch (const EConnectionBusy &) {
            nestedRefused = true;
        }
        // Started right before the stop, so the limit of 2000 ms below measures how soon the stop
        // takes effect, not how long the query ran.
        sinceStop.start();
        FModel->QueryAborted(nullptr);
    });
    // 200 million recursive rows keep the statement busy far beyond the 300 ms of the timer. The
    // second insert shows whether the script goes on after the stop.
    Run(QStringLiteral("insert into t select x from (with recursive c(x) as (select 1 union all select x + 1 from c "
                       "where x < 200000000) select x from c);\ninsert into t values ('after');"));
    // The timer is valid only if the callback ran, so this proves that the stop was really
    // requested.
    ASSERT_TRUE(sinceStop.isValid());
    EXPECT_LT(sinceStop.elapsed(), 2000);
    EXPECT_TRUE(FModel->QueryStatus().startsWith(QStringLiteral("Query aborted after ")))
        << FModel->QueryStatus().toStdString();
    // Zero covers two things: the interrupted insert left none of its rows, and the statement
    // after it did not run.
    EXPECT_EQ(Values(QStringLiteral("select count(*) from t")), QStringList{QStringLiteral("0")});
    EXPECT_TRUE(nestedRefused);
    // A stop the user asked for is not reported as an error.
    EXPECT_TRUE(FDialogs.Questions().isEmpty());
    // The held-back work is not lost; it comes once the run has ended.
    EXPECT_TRUE(WaitFor([&] { return deferredRan; }));
    EXPECT_FALSE(deferredRanDuringRun);
}

// Regression: a script of many small statements let the loop through only
// inside statements long enough for a progress callback, so the window did not
// repaint while it ran and a Stop clicked meanwhile ran after its end.
TEST_P(TTessalySQLViewModelTest, AScriptOfManySmallStatementsKeepsTheWindowAliveAndStops)
{
    // Far more than run before the loop is first let through (the progress waits a few milliseconds for that), so
    // the Stop always comes before the end, however fast the machine.
    constexpr int Statements = 200000;
    // An explicit transaction holds the inserts together, so the test can tell afterwards whether
    // the stop came before the commit.
    QString script = QStringLiteral("begin;\n");
    for (int i = 0; i < Statements; ++i) {
        script += QStringLiteral("insert into t values (%1);\n").arg(i);
    }
    script += QStringLiteral("commit;");
    // The Stop button, whose clicks get through while the main thread is busy.
    class TStopButton : public QWidget {
    public:
        explicit TStopButton(TTessalySQLViewModel &AModel) : FModel(AModel) {}

    protected:
        void mousePressEvent(QMouseEvent *) override { FModel.QueryAborted(nullptr); }

    private:
        TTessalySQLViewModel &FModel;
    } stop(*FModel);
    // Lets events for this widget through while the main thread is busy; the click posted below
    // relies on it.
    TMainThreadBusy::Instance().AllowDuringBusy(&stop);
    // Stopped between the statements, not while the script is cut.
    bool stepping = false;
    // Turns true when the first insert is prepared and stays so. The "begin" before it does not
    // count.
    FDatabase.BeforePrepare = [&](TDLSQLiteDatabase *, const QString &ASQL) {
        stepping = stepping || ASQL.startsWith(QStringLiteral("insert"));
    };
    int beats = 0;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, &heartbeat, [&] {
        // Beats outside the run, or before the first insert, are ignored, so a beat counted below
        // proves that the loop was let through among the statements.
        if (!FModel->Running() || !stepping) {
            return;
        }
        // The first beat among the statements clicks Stop, as a user's click arrives: through the queue.
        if (beats++ == 0) {
            // Posted, not sent, so the click has to be fetched by the event loop during the run.
            // The queue takes over and deletes the event.
            QCoreApplication::postEvent(&stop, new QMouseEvent(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1),
                                                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        }
    });
    heartbeat.start();
    Run(script);
    heartbeat.stop();
    // The callback refers to locals of this test and must not stay on the database after them.
    FDatabase.BeforePrepare = nullptr;
    TMainThreadBusy::Instance().DisallowDuringBusy(&stop);
    EXPECT_GT(beats, 0);
    EXPECT_TRUE(FModel->QueryStatus().startsWith(QStringLiteral("Query aborted after ")))
        << FModel->QueryStatus().toStdString();
    // The script stopped inside its transaction, which stays open for the user.
    EXPECT_LT(Values(QStringLiteral("select count(*) from t")).value(0).toInt(), Statements);
    EXPECT_TRUE(FDatabase.InTransaction());
    // Closes the transaction that the stop left open, so that none is pending at teardown.
    FDatabase.Execute(QStringLiteral("rollback"));
}

TEST_P(TTessalySQLViewModelTest, EscapeStopsTheRunningStatement)
{
    SQLViewModel::RegisterServices();
    // Escape while no statement steps (the run's prompt or error box has it) stops nothing.
    FModel->SetOnQueryStarted(TKorrinNotifyEvent(&FView, &TFakeView::PressEscape));
    Run(QStringLiteral("select 1 as first;"));
    EXPECT_EQ(ResultFields(), QStringList{QStringLiteral("first")});
    EXPECT_TRUE(FModel->QueryStatus().startsWith(QStringLiteral("Query executed in ")));

    // An empty event detaches the handler, so in the second run the one Escape comes from the
    // timer, in the middle of the insert.
    FModel->SetOnQueryStarted(TKorrinNotifyEvent());
    QTimer::singleShot(300, FModel.get(), [&] { FView.PressEscape(nullptr); });
    Run(QStringLiteral("insert into t select x from (with recursive c(x) as (select 1 union all select x + 1 from c "
                       "where x < 200000000) select x from c);"));
    EXPECT_TRUE(FModel->QueryStatus().startsWith(QStringLiteral("Query aborted after ")))
        << FModel->QueryStatus().toStdString();
    EXPECT_EQ(Values(QStringLiteral("select count(*) from t")), QStringList{QStringLiteral("0")});
}

TEST_P(TTessalySQLViewModelTest, StopsAResultThatCountsForLong)
{
    QTimer::singleShot(300, FModel.get(), [&] { FModel->QueryAborted(nullptr); });
    // The count yields its single row only after the whole recursion, so the time is spent before
    // any row exists. The stop must therefore work while a result is being opened, not just in
    // statements without rows.
    Run(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c where x < 200000000) "
                       "select count(*) from c"));
    EXPECT_TRUE(FModel->QueryStatus().startsWith(QStringLiteral("Query aborted after ")))
        << FModel->QueryStatus().toStdString();
}

TEST_P(TTessalySQLViewModelTest, ShowsTheErrorAtItsCharacterInTheScript)
{
    // The characters before the error differ in size: ä takes 2 bytes in UTF-8, € 3 and the emoji
    // 4, but the emoji counts as two units in a QString. A position counted in bytes or in whole
    // characters would miss the word.
    const QString script = QStringLiteral("insert into t values ('äöü€😀');\n"
                                          "insert into t values ('ж');\n"
                                          "select 'ñ😀' as x, nosuch from t;\n"
                                          "insert into t values (4);\n"
                                          "select 5;");
    FDialogs.AnswerOption(0);
    Run(script);
    // The whole script is reported, not the failing statement, so the position counts from the
    // start of the script.
    EXPECT_EQ(FView.SQL, script);
    // Positions start at 1, whereas indexOf starts at 0. The length is that of "nosuch".
    EXPECT_EQ(FView.Position, script.indexOf(QStringLiteral("nosuch")) + 1);
    EXPECT_EQ(FView.Length, 6);
    ASSERT_EQ(FDialogs.Questions().size(), 1);
    EXPECT_TRUE(FDialogs.Questions().at(0).Prompt.contains(QStringLiteral("nosuch")));
    // The two inserts before the error stay, and the one after it did not run.
    EXPECT_EQ(Values(QStringLiteral("select count(*) from t")), QStringList{QStringLiteral("2")});
    EXPECT_TRUE(FModel->QueryStatus().startsWith(QStringLiteral("Query executed in ")));
}

TEST_P(TTessalySQLViewModelTest, ReRunsOnlyReadOnlyResultsWhenTheDatabaseMoved)
{
    TTessalySQLViewModel::TActiveForm active = TTessalySQLViewModel::TActiveForm::afMain;
    // Reads the variable by reference each time it is asked, so the test can switch the active
    // window later by a simple assignment.
    TTessalySQLViewModel::SetActiveFormProbe([&](const TTessalySQLViewModel &) { return active; });
    FSettings.SetAutoRefreshData(true);
    int checkpoints = 0;
    // Counts the checkpoints the database really executed, whoever asked for them.
    FDatabase.OnProfile = [&](TDLSQLiteDatabase *, const QString &ASQL, quint64) {
        checkpoints += ASQL.contains(QStringLiteral("wal_checkpoint")) ? 1 : 0;
    };
    const auto count = [this] {
        TDLQuery *query = FModel->DataSet();
        return query->Active() ? query->Fields().Field(0)->AsString() : QString();
    };

    Run(QStringLiteral("select count(*) from t"));
    EXPECT_EQ(count(), QStringLiteral("0"));
    FDatabase.Execute(QStringLiteral("insert into t values (1)"));
    // Only queues the refresh; Pump then carries it out.
    FModel->CheckAutoRefresh();
    Pump();
    EXPECT_EQ(count(), QStringLiteral("1"));

    // Due while another window is active: done once the main window is active again.
    FDatabase.Execute(QStringLiteral("insert into t values (2)"));
    FModel->CheckAutoRefresh();
    // Changed after the check but before the queue is handled: the active window is asked for when
    // the refresh is due to run, not when it is requested.
    active = TTessalySQLViewModel::TActiveForm::afOther;
    Pump();
    EXPECT_EQ(count(), QStringLiteral("1"));
    active = TTessalySQLViewModel::TActiveForm::afMain;
    // Selecting the tab is enough to make up for the postponed refresh; no further check is
    // called.
    FModel->SetSelected(true);
    EXPECT_TRUE(WaitFor([&] { return count() == QStringLiteral("2"); }));

    // A checkpoint returns rows but writes: never run again by itself.
    FModel->SetSelected(false);
    Run(QStringLiteral("pragma wal_checkpoint"));
    // Asserted to be exactly 1, because otherwise the comparison after the refresh would prove
    // nothing.
    ASSERT_EQ(checkpoints, 1);
    FDatabase.Execute(QStringLiteral("insert into t values (3)"));
    FModel->CheckAutoRefresh();
    Pump();
    EXPECT_EQ(checkpoints, 1);
}

// A result the user stopped came back by itself at the next change of the
// file, and a statement run after it read "Query aborted" for the stopped
// result's sake.
TEST_P(TTessalySQLViewModelTest, AStoppedResultStaysStoppedAndTheNextRunIsTimedAsItRan)
{
    // The main window always counts as active here, so a missing re-run cannot be put down to
    // another window being in front.
    TTessalySQLViewModel::SetActiveFormProbe(
        [](const TTessalySQLViewModel &) { return TTessalySQLViewModel::TActiveForm::afMain; });
    FSettings.SetAutoRefreshData(true);
    int counts = 0;
    // Counts how often the recursive statement is prepared, which shows a re-run even if it is
    // stopped again at once.
    FDatabase.BeforePrepare = [&](TDLSQLiteDatabase *, const QString &ASQL) {
        counts += ASQL.contains(QStringLiteral("recursive")) ? 1 : 0;
    };
    QTimer::singleShot(300, FModel.get(), [&] { FModel->QueryAborted(nullptr); });
    Run(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c where x < 200000000) "
                       "select count(*) from c"));
    ASSERT_TRUE(FModel->QueryStatus().startsWith(QStringLiteral("Query aborted after ")))
        << FModel->QueryStatus().toStdString();
    // Taken as the baseline, since one run may prepare the statement more than once.
    const int stopped = counts;
    FDatabase.Execute(QStringLiteral("insert into t values (1)"));
    FModel->CheckAutoRefresh();
    Pump();
    EXPECT_EQ(counts, stopped) << "the stopped result ran again";
    EXPECT_FALSE(FModel->Running());

    Run(QStringLiteral("insert into t values (2)"));
    // The stop belonged to the earlier result; this insert ran to its end and must be reported so.
    EXPECT_TRUE(FModel->QueryStatus().startsWith(QStringLiteral("Query executed in ")))
        << FModel->QueryStatus().toStdString();
    EXPECT_EQ(Values(QStringLiteral("select count(*) from t")), QStringList{QStringLiteral("2")});
    FDatabase.BeforePrepare = nullptr;
}

// A result read again while the user types in one of its cells would take the
// editor away: the re-run waits until the editor has gone.
TEST_P(TTessalySQLViewModelTest, TheResultWaitsWhileACellEditorHasTheFocus)
{
    TTessalySQLViewModel::SetActiveFormProbe(
        [](const TTessalySQLViewModel &) { return TTessalySQLViewModel::TActiveForm::afMain; });
    FSettings.SetAutoRefreshData(true);
    FDatabase.Execute(QStringLiteral("insert into t values ('one'), ('two')"));
    Run(QStringLiteral("select rowid, a from t"));
    TDLQuery *query = FModel->DataSet();
    ASSERT_TRUE(query->Active());
    // A closed query gives -1, so it cannot be mistaken for an empty result.
    const auto rows = [query] { return query->Active() ? query->RecordCount() : -1; };
    ASSERT_EQ(rows(), 2);

    TDataSource source;
    source.SetDataSet(query);
    TKorrinDBGrid grid;
    grid.SetDataSource(&source);
    grid.resize(600, 300);
    grid.show();
    grid.activateWindow();
    // Qt reports a focus widget only for an active window, and the editor is found through it
    // below.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    grid.View()->setFocus();
    // Column 0 is the rowid, so column 1 is the cell holding the text of a.
    grid.View()->setCurrentIndex(grid.Model()->index(0, 1));
    grid.View()->edit(grid.View()->currentIndex());
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);

    FDatabase.Execute(QStringLiteral("insert into t values ('three')"));
    // The table has three rows by now, but re-running would reset the grid and take its open
    // editor away.
    FModel->CheckAutoRefresh();
    Pump();
    EXPECT_EQ(rows(), 2) << "no re-run under the editor";
    EXPECT_EQ(QApplication::focusWidget(), editor);

    // Moves the focus back to the grid, which ends the wait. The pointer is only compared
    // afterwards, never used, as the editor may be gone.
    grid.View()->setFocus();
    ASSERT_NE(QApplication::focusWidget(), editor);
    // Asks once more now that nothing holds the refresh back; the third row then has to appear.
    FModel->CheckAutoRefresh();
    EXPECT_TRUE(WaitFor([&] { return rows() == 3; }));
    source.SetDataSet(nullptr);
}

TEST_P(TTessalySQLViewModelTest, OpensAndSavesScriptsInTheirEncoding)
{
    // An 8-bit file keeps its encoding when the text fits it.
    const QString latin = FFolder.FilePath(QStringLiteral("latin.sql"));
    // Encoded with the same class the model is given in these tests, so the expected bytes do not
    // depend on a fixed table here.
    const QByteArray latinBytes = TEncoding::ANSI()->GetBytes(QStringLiteral("select 'café €';\n"));
    {
        QFile file(latin);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(latinBytes);
    }
    FModel->Open(latin);
    EXPECT_EQ(FModel->SQL(), QStringLiteral("select 'café €';\n"));
    EXPECT_EQ(FModel->FileNameCaption(), QStringLiteral("latin.sql"));
    EXPECT_TRUE(FModel->Saved());
    FModel->SetSQL(FModel->SQL() + QStringLiteral("-- x\n"));
    // The asterisk marks unsaved changes; the file name itself stays.
    EXPECT_EQ(FModel->FileNameCaption(), QStringLiteral("*latin.sql"));
    FModel->Save();
    // The old bytes are unchanged and the addition follows them, so the file was not converted on
    // saving.
    EXPECT_EQ(FileBytes(latin), latinBytes + "-- x\n");
    EXPECT_TRUE(FModel->Saved());

    // A character it cannot hold: asked first; cancel writes nothing, UTF-8 keeps every character.
    const QString text = QStringLiteral("select 'café жёлтый 😀';\n");
    FModel->SetSQL(text);
    // Option 1 cancels the question and option 0 saves as UTF-8, as the two checks show.
    FDialogs.AnswerOption(1);
    FModel->Save();
    EXPECT_EQ(FileBytes(latin), latinBytes + "-- x\n");
    EXPECT_FALSE(FModel->Saved());
    FDialogs.AnswerOption(0);
    FModel->Save();
    EXPECT_TRUE(FModel->Saved());
    // A fresh model knows nothing of the encoding chosen before, so it must recognise UTF-8 from
    // the file alone.
    TTessalySQLViewModel reread;
    reread.Open(latin);
    EXPECT_EQ(reread.SQL(), text);

    // UTF-8 files round-trip.
    const QString utf8 = FFolder.FilePath(QStringLiteral("sub/utf8.sql"));
    // The folder "sub" does not exist yet, so SaveAs has to create it.
    reread.SaveAs(utf8);
    TTessalySQLViewModel third;
    third.Open(utf8);
    EXPECT_EQ(third.SQL(), text);
    EXPECT_EQ(FSettings.RecentSQLScripts().first(), utf8);
}

TEST_P(TTessalySQLViewModelTest, AutosavedUntitledTabsAreKeptWholeForTheirOwnerOnly)
{
    // A file in this folder is treated as the autosave of an untitled tab, and the differences
    // checked below follow from its location.
    const QString folder = GetAppUserDataPath() + QStringLiteral("Settings");
    const QString fileName = folder + QStringLiteral("/Query_1.sql");
    const QString text = QStringLiteral("attach 'x.db' as x key 'sécret';\nselect 'жёлтый 😀';");
    // The text holds characters that do not fit this encoding. An ordinary save would ask, but an
    // autosave must neither ask nor lose any of them.
    FModel->SetEncoding(TEncoding::ANSI());
    FModel->SetSQL(text);
    FModel->SaveAs(fileName);
    EXPECT_TRUE(FDialogs.Questions().isEmpty());
    EXPECT_TRUE(FModel->Saved());
    // The tab counts as saved but gets no file name, so it goes on as an untitled one.
    EXPECT_TRUE(FModel->FileName().isEmpty());
    // Masks out everything but the rights of group and others, none of which may be set. The text
    // can hold a database key, as this one does.
    EXPECT_EQ(QFile::permissions(fileName) &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    TTessalySQLViewModel reopened;
    reopened.Open(fileName);
    EXPECT_EQ(reopened.SQL(), text);
    EXPECT_TRUE(reopened.FileName().isEmpty());
    EXPECT_EQ(reopened.FileNameCaption(), QStringLiteral("<Untitled>"));
    // Autosaves must not turn up among the scripts the user opened or saved by name.
    EXPECT_FALSE(FSettings.RecentSQLScripts().contains(fileName));
}

// Tests written with TEST_P run only once they are instantiated; without this line none of the
// cases above would run.
INSTANTIATE_SQLITE_LIBRARY_TEST(TTessalySQLViewModelTest);
