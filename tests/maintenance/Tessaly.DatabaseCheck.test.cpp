// SPDX-License-Identifier: GPL-3.0-or-later
// The "Check database" dialog over real damaged files: what each check finds
// becomes a row and a log line, the status tells the count and the time, a
// database in memory is checked on the source connection, and Stop ends a run
// with the interrupted index in the log. Offscreen, with the dialogs scripted.
#include "maintenance/Tessaly.DatabaseCheck.h"
#include "MaintenanceFormTesting.h"

#include "maintenance/Tessaly.IndexCheck.h"

#include "support/PixelSamples.h"
#include "ui/Screenshots.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.ToggleSwitch.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/grid/Korrin.DBGrid.h"

#include "dataset/DataSet.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Services.h"
#include "system/PropertyTypes.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QWidget>

#include <memory>

using MaintenanceTests::Pump;

namespace {

// Fixture for the check dialog; FForm and FScheduler come from the base. ShowForm has to come
// first in a test, because RunCheck and ResultRows both go through FForm without testing it for
// null.
class TDatabaseCheckTest : public TMaintenanceFormTest<TfrmDatabaseCheck> {
protected:
    // Puts a new form in FForm, bound to the given database. The returned reference is good until
    // FForm is reset or ShowForm is called again, which destroys the earlier form.
    TfrmDatabaseCheck &ShowForm(TDLSQLiteDatabase &ADatabase)
    {
        FForm = std::make_unique<TfrmDatabaseCheck>(nullptr, &FScheduler);
        FForm->SetDatabase(&ADatabase);
        // A fixed size keeps the layout the same for the picture that is sampled later.
        FForm->resize(900, 560);
        FForm->show();
        Pump();
        return *FForm;
    }
    // Presses Start and waits for the run's end.
    void RunCheck()
    {
        // The click starts the run just as a user would, so it needs at least one check switched
        // on: with none, Start is disabled and the click does nothing.
        Child<TKorrinButton>("btnStart")->click();
        // qWaitFor keeps the event loop turning for up to 60 seconds, so queued work can reach the
        // form. A failed ASSERT leaves only this helper; the calling test goes on with its own
        // checks.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !FForm->Processing(); }, 60000));
        Pump();
    }
    // The results as "Check|Object" lines, in order.
    QStringList ResultRows() const
    {
        // Walks the dataset itself, so the form's current row moves even though the method is
        // const. The second First() leaves the cursor on the first row, and a caller may loop from
        // there without rewinding.
        QStringList rows;
        TDataSet *results = FForm->Results();
        results->First();
        while (!results->Eof()) {
            rows << results->FieldByName(QStringLiteral("Check"))->AsString() + u'|' +
                        results->FieldByName(QStringLiteral("Object"))->AsString();
            results->Next();
        }
        results->First();
        return rows;
    }
    // The filter looks for the check's name followed by the bar anywhere in a row, so "Integrity"
    // counts "Integrity|main". It also rewinds the results, as ResultRows does.
    int CountRows(const QString &ACheck) const { return int(ResultRows().filter(ACheck + u'|').size()); }
};

} // namespace

// Plants one fault for each of the four checks in the main file and a fifth in an attached one,
// runs everything once, then compares the rows, the details, the status and the log with what was
// planted.
TEST_P(TDatabaseCheckTest, NamesWhatEachCheckFindsInADatabaseAndTheOneAttachedToIt)
{
    // Each part of the script has its own fault. The child value 7 has no parent, v_gone reads a
    // dropped table, and t_a is a partial index holding only the rows 3 and 4. The table pages
    // takes over 80,000 bytes, so it fills many pages of 4096 and its leaves reach the file's end.
    const QString fileName = MakeFile(
        QStringLiteral("damaged.db"),
        QStringLiteral("create table parent(id integer primary key); insert into parent values (1);"
                       "create table child(p references parent(id)); insert into child values (1), (7);"
                       "create table gone(a); create view v_gone as select a from gone; drop table gone;"
                       "create table t(a); insert into t values (1), (2), (3), (4);"
                       "create index t_a on t(a) where a > 2;"
                       // Last, so that the file's last page is one of its leaves.
                       "create table pages(a, b);"
                       "insert into pages with recursive n(i) as (select 1 union all select i + 1 from n where i < 400)"
                       " select i, printf('%0200d', i) from n;"));
    // The schema now says that t_a covers the whole table while its entries stay those of the
    // partial index, so the rows 1 and 2 count as missing from it.
    RewriteSchema(fileName, QStringLiteral("t_a"), QStringLiteral("create index t_a on t(a)"));
    // SQLite numbers pages from 1, so the size divided by the page size is the last page's number:
    // 32768 / 4096 gives 8 in a file of eight pages.
    ZeroPage(fileName, int(QFileInfo(fileName).size() / 4096));
    // The only row of c points at 5 while p is empty. It proves that the checks go through
    // attached databases and name them by their alias.
    const QString attached =
        MakeFile(QStringLiteral("attached.db"), QStringLiteral("create table p(id integer primary key);"
                                                               "create table c(x references p(id));"
                                                               "insert into c values (5);"));
    auto database = Open(fileName);
    database->Attach(attached, QStringLiteral("aux"), {});
    TfrmDatabaseCheck &form = ShowForm(*database);
    RunCheck();

    // Only a minimum is asked for, as the number of lines for a zeroed page is up to the library's
    // integrity check.
    EXPECT_GE(CountRows(QStringLiteral("Integrity")), 1);
    // The zeroed page's problems come under the database's heading line, which is no problem itself.
    for (TDataSet *results = FForm->Results(); !results->Eof(); results->Next()) {
        EXPECT_FALSE(results->FieldByName(QStringLiteral("Detail"))->AsString().startsWith(QStringLiteral("***")));
    }
    const QStringList rows = ResultRows();
    // Objects are written as [database].[name], and an index adds "on" and its table, so equal
    // names in two databases stay apart.
    EXPECT_TRUE(rows.contains(QStringLiteral("Foreign keys|[main].[child]")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Foreign keys|[aux].[c]")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Schema|[main].[v_gone]")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Indexes|[main].[t_a] on t")));
    // The contains checks above would let an extra row pass. This loop makes sure that each row
    // belongs to one of the four checks.
    for (const QString &row : rows) {
        EXPECT_TRUE(row.startsWith(QStringLiteral("Integrity|")) || row.startsWith(QStringLiteral("Foreign keys|")) ||
                    row.startsWith(QStringLiteral("Schema|")) || row.startsWith(QStringLiteral("Indexes|")))
            << row.toStdString();
    }
    // The picture of the results; a few pixels tell that rows are drawn.
    auto *grid = Child<TKorrinDBGrid>("grdResults");
    const QImage image = Screenshots::Save(form, QStringLiteral("maintenance_database_check_results_") +
                                                     QString::fromLatin1(Library().Name));
    QWidget *viewport = grid->findChild<QTableView *>()->viewport();
    // The strip is the top 40 pixels of the grid's viewport, translated into the picture's
    // coordinates. The ground colour is taken from that same strip, and the ink is then measured
    // against it.
    const QRect area = PixelSamples::InImage(image, *viewport, form, QRect(0, 0, viewport->width(), 40));
    const QColor ground = PixelSamples::Ground(image, area);
    EXPECT_GE(PixelSamples::Contrast(PixelSamples::Ink(image, area, ground), ground), 4.5);

    TDataSet *results = form.Results();
    // Locate moves the cursor and the next line reads the row it found. It is an ASSERT because
    // after a failed search the detail would come from some other row.
    ASSERT_TRUE(results->Locate(QStringLiteral("Object"), Variant(QStringLiteral("[main].[child]")), {}));
    // The child rows were inserted as 1 and 7, so the one without a parent is row 2.
    EXPECT_EQ(results->FieldByName(QStringLiteral("Detail"))->AsString(),
              QStringLiteral("Row 2 references a missing row in \"parent\""));
    ASSERT_TRUE(results->Locate(QStringLiteral("Object"), Variant(QStringLiteral("[main].[t_a] on t")), {}));
    // The old index held only values above 2, which makes rowid 1 the first row it lacks.
    EXPECT_EQ(results->FieldByName(QStringLiteral("Detail"))->AsString(),
              QStringLiteral("Row is missing from the index: rowid = 1"));

    const QString status = form.StatusText();
    // Every row here is a real problem, so the count equals the number of rows. Only the start is
    // compared because the time differs from run to run.
    EXPECT_TRUE(status.startsWith(QStringLiteral("Problems found: %1  --  Total time: ").arg(rows.size())))
        << status.toStdString();
    // With rows to show the form turns to the Result tab; a run without rows ends on the Log tab.
    EXPECT_EQ(Child<TKorrinPageControl>("pgResults")->ActivePage(), Child<TKorrinTabSheet>("tabResult"));
    EXPECT_EQ(Child<TKorrinButton>("btnStart")->Caption(), QStringLiteral("Start"));
    const QStringList log = form.LogLines();
    // The first and last lines fix the order of the checks: Integrity opens the run and Indexes
    // closes it.
    EXPECT_EQ(log.first(), QStringLiteral("Starting: Integrity"));
    EXPECT_EQ(log.last(), QStringLiteral("Finished: Indexes"));
    EXPECT_TRUE(log.contains(QStringLiteral("Foreign keys [aux].[c]: Row 1 references a missing row in \"p\"")));
}

// Gives two databases more problems than the cap allows and looks at each one's share of the rows,
// so a cap counted over both together would fail.
TEST_P(TDatabaseCheckTest, TheIntegrityCheckListsEveryProblemUpToItsCap)
{
    // 1500 rows missing from an index: far past the library's default of 100.
    const QString script = QStringLiteral("create table t(a); insert into t with recursive n(i) as (select 1 union "
                                          "all select i + 1 from n where i < 1600) select i from n;"
                                          "create index t_a on t(a) where a > 1500;");
    // The table has 1600 rows and the partial index holds those above 1500, that is 100 of them.
    // Once the schema calls it a full index, the other 1500 are missing.
    const QString fileName = MakeFile(QStringLiteral("many.db"), script);
    RewriteSchema(fileName, QStringLiteral("t_a"), QStringLiteral("create index t_a on t(a)"));
    const QString attached = MakeFile(QStringLiteral("few.db"), script);
    RewriteSchema(attached, QStringLiteral("t_a"), QStringLiteral("create index t_a on t(a)"));
    auto database = Open(fileName);
    database->Attach(attached, QStringLiteral("aux"), {});
    TfrmDatabaseCheck &form = ShowForm(*database);
    // With the other three checks off, the rows counted below can come only from the integrity
    // check.
    for (const char *name : {"chkForeignKeys", "chkSchema", "chkIndexes"}) {
        Child<TKorrinToggleSwitch>(name)->SetChecked(false);
    }
    RunCheck();
    QStringList details;
    TDataSet *results = form.Results();
    for (results->First(); !results->Eof(); results->Next()) {
        details << results->FieldByName(QStringLiteral("Object"))->AsString() + u'|' +
                       results->FieldByName(QStringLiteral("Detail"))->AsString();
    }
    // 1001 is the 1000 listed problems plus the closing line that says there are more. The pattern
    // is anchored so that only the object at the row's start counts.
    EXPECT_EQ(details.filter(QRegularExpression(QStringLiteral("^main\\|"))).size(), 1001);
    EXPECT_EQ(details.filter(QRegularExpression(QStringLiteral("^aux\\|"))).size(), 1001);
    EXPECT_TRUE(
        details.contains(QStringLiteral("aux|... and more; only the first 1000 are listed for this database.")));
    EXPECT_TRUE(details.filter(QStringLiteral("*** in database")).isEmpty()) << "a database's heading is no problem";
}

// The healthy counterpart of the damaged file: a reference with its parent, a complete index and a
// view over a table that exists. Whatever row appears here is a false alarm.
TEST_P(TDatabaseCheckTest, ASoundDatabaseEndsWithNoProblemsOnTheLogTab)
{
    auto database = Open(MakeFile(QStringLiteral("sound.db"),
                                  QStringLiteral("create table p(id integer primary key); insert into p values (1);"
                                                 "create table c(x references p(id)); insert into c values (1);"
                                                 "create index c_x on c(x); create view v as select x from c;")));
    TfrmDatabaseCheck &form = ShowForm(*database);
    RunCheck();
    EXPECT_EQ(form.Results()->RecordCount(), 0);
    EXPECT_TRUE(form.StatusText().startsWith(QStringLiteral("No problems found  --  Total time: ")))
        << form.StatusText().toStdString();
    EXPECT_EQ(Child<TKorrinPageControl>("pgResults")->ActivePage(), Child<TKorrinTabSheet>("tabLog"));
    // The whole log is compared, so it fixes the order of the four checks and also that nothing is
    // logged between a start and its finish.
    EXPECT_EQ(form.LogLines(), QStringList({"Starting: Integrity", "Finished: Integrity", "Starting: Foreign keys",
                                            "Finished: Foreign keys", "Starting: Schema", "Finished: Schema",
                                            "Starting: Indexes", "Finished: Indexes"}));
}

// Fault pinned: indexes the check cannot compare (one the engine reads only
// with its table, every index of a table over the row limit) were counted as
// problems, so a sound database was reported damaged.
TEST_P(TDatabaseCheckTest, ASoundDatabaseWithItemsItCannotCompareHasNoProblems)
{
    // g_b indexes a generated column, and the table big gets one row more than the limit: the
    // recursion counts up to and including the value put in for %1.
    auto database = Open(MakeFile(
        QStringLiteral("sound.db"),
        QStringLiteral("create table g(a, b as (a * 2)); insert into g(a) values (1), (2); create index g_b on g(b);"
                       "create table big(a); insert into big with recursive n(i) as (select 1 union all select i + 1 "
                       "from n where i < %1) select i from n; create index big_a on big(a);")
            .arg(TIndexChecker::DefaultMaxTableRows + 1)));
    TfrmDatabaseCheck &form = ShowForm(*database);
    RunCheck();
    // Items that were not checked still get a row, so an empty result list is not the test for a
    // sound database; the status is.
    EXPECT_EQ(ResultRows(), QStringList({"Indexes|[main].[g_b] on g", "Indexes|[main].[big_a] on big"}));
    // The two reasons are counted apart: g_b is the one that cannot be compared and big_a the one
    // too large.
    EXPECT_TRUE(form.StatusText().startsWith(
        QStringLiteral("No problems found -- Not checked: 2 (1 cannot be compared, 1 too large for one pass)  --  "
                       "Total time: ")))
        << form.StatusText().toStdString();
}

// Fault pinned: the check's connection lacked the user's extensions and
// collations, and what they serve was reported as damage.
TEST_P(TDatabaseCheckTest, ChecksWithTheUsersExtensionsAndCallsNothingMissingDamage)
{
    // The same file is checked twice, first over a connection set up as the user's and then over a
    // plain one. The difference between the two runs is what the connection can serve, not the
    // state of the data.
    const QString fileName = MakeFileNeedingTheUsersConnection(QStringLiteral("user.db"));
    {
        auto user = OpenAsTheUser(fileName);
        TfrmDatabaseCheck &form = ShowForm(*user);
        RunCheck();
        EXPECT_EQ(ResultRows(), QStringList());
        EXPECT_TRUE(form.StatusText().startsWith(QStringLiteral("No problems found  --  Total time: ")))
            << form.StatusText().toStdString();
        // Drops the form while its database still exists, since user is destroyed at the end of
        // this block. The reference named form is dead from here on.
        FForm.reset();
    }
    // Without them what needs them is not checked, and says what it needs.
    auto plain = Open(fileName);
    TfrmDatabaseCheck &form = ShowForm(*plain);
    RunCheck();
    const QStringList rows = ResultRows();
    // The integrity check, the view and both indexes each depend on something the plain connection
    // lacks, so each has to show up with a row.
    for (const char *row :
         {"Integrity|main", "Schema|[main].[v]", "Indexes|[main].[t_a] on t", "Indexes|[main].[m_a] on m"}) {
        EXPECT_TRUE(rows.contains(QString::fromLatin1(row))) << row << "\n" << rows.join(u'\n').toStdString();
    }
    TDataSet *results = form.Results();
    for (results->First(); !results->Eof(); results->Next()) {
        const QString detail = results->FieldByName(QStringLiteral("Detail"))->AsString();
        // Each row has to give its reason by naming what is missing, so a detail that reports
        // damage instead fails here.
        EXPECT_TRUE(detail.contains(QStringLiteral("half")) || detail.contains(QStringLiteral("collation")))
            << results->FieldByName(QStringLiteral("Object"))->AsString().toStdString() << " " << detail.toStdString();
    }
    // arg() replaces both places marked %1 with the same number; four rows would read "Not
    // checked: 4 (4 need ...". All rows must therefore fall under this one reason.
    EXPECT_TRUE(form.StatusText().startsWith(
        QStringLiteral("No problems found -- Not checked: %1 (%1 need a function or collation not loaded)  --  "
                       "Total time: ")
            .arg(rows.size())))
        << form.StatusText().toStdString();
    // The form opens the Result tab although no problem was found, because there are rows to read.
    EXPECT_EQ(Child<TKorrinPageControl>("pgResults")->ActivePage(), Child<TKorrinTabSheet>("tabResult"));
}

// Switches off all checks but one and runs, then switches off the last. The button is looked at on
// both sides of that step.
TEST_P(TDatabaseCheckTest, OnlyTheChosenChecksRunAndNoneLeavesStartDisabled)
{
    auto database = Open(MakeFile(QStringLiteral("choice.db"), QStringLiteral("create table t(a);")));
    ShowForm(*database);
    auto *start = Child<TKorrinButton>("btnStart");
    for (const char *name : {"chkIntegrity", "chkForeignKeys", "chkIndexes"}) {
        Child<TKorrinToggleSwitch>(name)->SetChecked(false);
    }
    EXPECT_TRUE(start->isEnabled());
    RunCheck();
    // The log proves that a check switched off is not even started, which an empty result list
    // could not show.
    EXPECT_EQ(FForm->LogLines(), QStringList({"Starting: Schema", "Finished: Schema"}));
    Child<TKorrinToggleSwitch>("chkSchema")->SetChecked(false);
    EXPECT_FALSE(start->isEnabled());
}

TEST_P(TDatabaseCheckTest, AnAttachedDatabaseInMemoryIsCheckedOnTheSourceConnection)
{
    // The main database is a sound file with 2000 rows, so the one expected row can come only from
    // the database in memory attached to it.
    auto database = Open(MakeFile(
        QStringLiteral("file.db"),
        QStringLiteral("create table t(a); insert into t with recursive n(i) as (select 1 union all select i + 1 "
                       "from n where i < 2000) select i from n;")));
    // A database in memory belongs to the connection that made it, and a second connection could
    // not see mem at all. Its view is broken by dropping the table under it.
    database->Execute(QStringLiteral("attach ':memory:' as mem;"
                                     "create table mem.gone(a); create view mem.v as select a from gone;"
                                     "drop table mem.gone;"));
    int calls = 0;
    // The counter is set before the run so that the check finds a handler in place, which it has
    // to keep calling and put back afterwards.
    database->SetOnProgress([&calls](TDLSQLiteDatabase *, bool &) { ++calls; });
    ShowForm(*database);
    RunCheck();
    EXPECT_EQ(ResultRows(), QStringList({"Schema|[mem].[v]"}));
    EXPECT_GT(calls, 0) << "the checks ran on this connection, its handler chained";
    // The count is taken after the run, and a long query is then made on the same connection. Only
    // a handler that is installed again can raise it.
    const int before = calls;
    database->QuerySingleValue(QStringLiteral(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) select count(*) from n"));
    EXPECT_GT(calls, before) << "and given back";
}

// Presses Stop at a known point, in the middle of comparing an index, and checks that the partial
// run is reported as stopped and not as damage.
TEST_P(TDatabaseCheckTest, StopDuringTheIndexStepLogsTheInterruptedIndex)
{
    // In memory the run is on this thread: the source's own progress handler
    // sees the comparison running and presses Stop from inside it.
    TDLSQLiteDatabase database;
    database.SetFileName(QStringLiteral(":memory:"));
    database.Open();
    // Two indexes over 20000 rows make each comparison long enough for the progress handler to be
    // called while it runs.
    database.Execute(QStringLiteral(
        "create table t(a, b); insert into t with recursive n(i) as (select 1 union all select i + 1 from n where "
        "i < 20000) select i, i * 2 from n; create index t_a on t(a); create index t_b on t(b);"));
    TfrmDatabaseCheck &form = ShowForm(database);
    bool pressed = false;
    database.SetOnProgress([&](TDLSQLiteDatabase *ASender, bool &) {
        // Set before the button is pressed, the flag keeps later calls of this handler, including
        // any made while Stop is being handled, from asking a second time.
        if (pressed) {
            return;
        }
        for (const auto &statement : ASender->GetOpenStatements()) {
            // The text " except " marks the statement that compares an index with its table.
            // Statements of the earlier checks pass by without a Stop.
            if (statement.first.contains(QLatin1String(" except "))) {
                pressed = true;
                // The answer has to be waiting before the click, because the click asks its
                // question at once and the scripted dialogs reply from what was prepared.
                FDialogs.AnswerOption(0);
                // During a run the Start button's handler acts as Stop, so the same method serves
                // both.
                form.btnStartClick(nullptr);
                return;
            }
        }
    });
    RunCheck();
    // If the comparison was never seen, the run ended normally and the checks below would say
    // nothing about stopping.
    ASSERT_TRUE(pressed);
    EXPECT_EQ(FDialogs.Questions().size(), 1);
    EXPECT_EQ(FDialogs.Questions().value(0).Prompt, QStringLiteral("Stop the check?"));
    EXPECT_TRUE(form.StatusText().startsWith(QStringLiteral("Stopped -- Problems found: 0  --  Total time: ")))
        << form.StatusText().toStdString();
    const QStringList log = form.LogLines();
    EXPECT_EQ(log.last(), QStringLiteral("Stopped by the user"));
    // Just one line: the index being compared is logged as not checked, and an index whose turn
    // had not come adds none. Nor does the interrupted one become a result row.
    EXPECT_EQ(log.filter(QStringLiteral(": Not checked -- ")).size(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Starting: Indexes")));
    EXPECT_EQ(form.Results()->RecordCount(), 0);
}

TEST_P(TDatabaseCheckTest, TheLogStopsAtItsCapAndTheResultsKeepEveryRow)
{
    auto database = Open(MakeFile(QStringLiteral("log.db"), QString()));
    TfrmDatabaseCheck &form = ShowForm(*database);
    // The messages go straight into the form's queue without a run. 6000 of them is 1000 more than
    // the log takes.
    for (int i = 0; i < 6000; ++i) {
        form.QueueMessage({TCheckMessageKind::cmkResult, QStringLiteral("Integrity"), QStringLiteral("main"),
                           QStringLiteral("problem %1").arg(i)});
    }
    // Draining goes on until it returns false, so that all messages have arrived before anything
    // is counted.
    while (form.DrainPending()) {
    }
    EXPECT_EQ(form.Results()->RecordCount(), 6000);
    // One line more than the cap, for the closing notice. Index 4999 is the 5000th line and still
    // a real message, so the notice is added after the full number and replaces none.
    ASSERT_EQ(form.LogLines().size(), TfrmDatabaseCheck::MaxLogLines + 1);
    EXPECT_EQ(form.LogLines()[4999], QStringLiteral("Integrity main: problem 4999"));
    EXPECT_EQ(form.LogLines().last(), QStringLiteral("-- the log stops at 5000 lines; the Result tab has them all --"));
}

// The TEST_P bodies above take a parameter and have nothing to run with until this line supplies
// the values.
INSTANTIATE_SQLITE_LIBRARY_TEST(TDatabaseCheckTest);
