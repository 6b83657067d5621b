// SPDX-License-Identifier: GPL-3.0-or-later
// The Integrity Check command in the real main window, offscreen: a database
// opened from the File menu, with another attached to it, is checked in the
// dialog the command brings up, and what is broken in either is named among
// the results; a run on its worker refuses Esc and Close and ends at Stop.
#include "MaintenanceWindowTesting.h"
#include "maintenance/MaintenanceServices.h"
#include "maintenance/Tessaly.DatabaseCheck.h"

#include "shell/window/Tessaly.MainView.h"
#include "shell/window/Tessaly.MainViewFactory.h"
#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/settings/Tessaly.Settings.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Tessaly.DbCache.h"
#include "support/QtPrinters.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "system/Korrin.System.Async.h"
#include "system/Tessaly.Folders.h"
#include "ui/ModalScript.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"

#include "dataset/DataSet.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTest>

#include <chrono>
#include <thread>

namespace {

using TIntegrityCheckCommandTest = TMaintenanceWindowTest;

} // namespace

// The script is filled before the command is triggered, since its step has to act while the dialog
// is up. The step only collects what it sees into locals captured by reference, and the
// expectations on them come after the trigger and the pump, once the dialog is gone.
TEST_F(TIntegrityCheckCommandTest, TheCommandChecksTheCurrentDatabaseAndWhatIsAttachedInItsDialog)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("shop.db"));
    // SQLite drops a table without touching the views that read it, so cheap stays in the schema
    // selecting from a table that no longer exists. That is the one problem in main; items is
    // intact.
    MakeDatabase(fileName, QStringLiteral("create table items(a); create table gone(a);"
                                          "create view cheap as select a from gone; drop table gone;"));
    const QString attached = FFolder.FilePath(QStringLiteral("parts.db"));
    // With enforcement off, the 5 goes into c although p is empty, which leaves one row without
    // its parent for the check to find.
    MakeDatabase(attached, QStringLiteral("pragma foreign_keys = off; create table p(id integer primary key);"
                                          "create table c(x references p(id)); insert into c values (5);"));
    OpenWindow();
    ASSERT_NE(Action("acIntegrityCheck"), nullptr);
    EXPECT_FALSE(Action("acIntegrityCheck")->isEnabled()) << "no database open";
    OpenFromFileMenu(fileName);
    ASSERT_TRUE(Action("acIntegrityCheck")->isEnabled());
    // The answer has to be in place before the trigger, because the attach action asks for its
    // file while it runs.
    FDialogs.AnswerFile(attached);
    Action("acFileAttach")->trigger();
    Pump();

    QString status;
    QStringList rows;
    QString caption;
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmDatabaseCheck *>(&ADialog);
        // A failed ASSERT in here returns from the lambda only. The test body goes on, and the
        // locals keep their initial values for the expectations below to fail on.
        ASSERT_NE(form, nullptr);
        caption = form->Caption();
        form->findChild<TKorrinButton *>(QStringLiteral("btnStart"))->click();
        // The wait processes events, so the end of the run can reach the form; it gives up after a
        // minute.
        ASSERT_TRUE(QTest::qWaitFor([form] { return !form->Processing(); }, 60000));
        status = form->StatusText();
        TDataSet *results = form->Results();
        for (results->First(); !results->Eof(); results->Next()) {
            rows << results->FieldByName(QStringLiteral("Check"))->AsString() + u'|' +
                        results->FieldByName(QStringLiteral("Object"))->AsString();
        }
        form->findChild<TKorrinButton *>(QStringLiteral("btnClose"))->click();
    });
    Action("acIntegrityCheck")->trigger();
    Pump();
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(caption, QStringLiteral("Check database"));
    // The comparison includes the order: the finding in the attached database comes before the one
    // in main. These two rows are also the 2 in the status text.
    EXPECT_EQ(rows, QStringList({"Foreign keys|[parts].[c]", "Schema|[main].[cheap]"}));
    // Only the start is compared, as the time that follows differs from run to run.
    EXPECT_TRUE(status.startsWith(QStringLiteral("Problems found: 2  --  Total time: "))) << status.toStdString();
}

TEST_F(TIntegrityCheckCommandTest, ARunOnItsWorkerKeepsTheDialogOpenUntilStopped)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("large.db"));
    // The recursion counts i from 1 to 100000, so the third row is (3, 21). The two indexes give
    // the check's index step something to work through.
    MakeDatabase(fileName,
                 QStringLiteral("create table t(a, b); insert into t with recursive n(i) as (select 1 union all "
                                "select i + 1 from n where i < 100000) select i, i * 7 from n;"
                                "create index t_a on t(a); create index t_b on t(b);"));
    OpenWindow();
    OpenFromFileMenu(fileName);
    ASSERT_TRUE(Action("acIntegrityCheck")->isEnabled());

    // The starting values are the failing ones: if the script leaves early, each of the three
    // flags fails its expectation instead of passing unseen.
    bool closedDuringRun = true;
    bool processingAtStop = false;
    bool escClosed = false;
    QString status;
    QStringList log;
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmDatabaseCheck *>(&ADialog);
        ASSERT_NE(form, nullptr);
        form->findChild<TKorrinButton *>(QStringLiteral("btnStart"))->click();
        // Events are not processed here, so the run's finish, queued to this
        // thread, cannot come before the Stop below: the run is still on.
        const QDeadlineTimer guard(std::chrono::minutes(1));
        // No event loop turns in here, so Tick is called by hand before the log is read again. The
        // guard ends the loop after a minute if the line never comes, and the assert below then
        // fails.
        while (!form->LogLines().contains(QStringLiteral("Starting: Indexes")) && !guard.hasExpired()) {
            form->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(form->LogLines().contains(QStringLiteral("Starting: Indexes")));
        // The form's own queued close runs, not the run's finish.
        QTest::keyClick(form, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(form, QEvent::MetaCall);
        closedDuringRun = !form->isVisible();
        form->close();
        // The earlier result is kept in the or, so a dialog that Esc had hidden still counts as
        // closed.
        closedDuringRun = closedDuringRun || !form->isVisible();
        processingAtStop = form->Processing();
        // During a run btnStart is the Stop button and asks first, so the answer, the first
        // option, is set before the click.
        FDialogs.AnswerOption(0);
        form->findChild<TKorrinButton *>(QStringLiteral("btnStart"))->click();
        // Events are processed again from here on, which lets the queued finish arrive.
        ASSERT_TRUE(QTest::qWaitFor([form] { return !form->Processing(); }, 60000));
        status = form->StatusText();
        log = form->LogLines();
        QTest::keyClick(form, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(form, QEvent::MetaCall);
        escClosed = !form->isVisible();
        // If Esc did not close it, the button does, so that the test can go on and report the
        // failure.
        if (!escClosed) {
            form->findChild<TKorrinButton *>(QStringLiteral("btnClose"))->click();
        }
    });
    Action("acIntegrityCheck")->trigger();
    Pump();
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_FALSE(closedDuringRun) << "Esc and Close do nothing while a run is in progress";
    EXPECT_TRUE(processingAtStop);
    // These are asserts because last() must not be called on an empty list.
    ASSERT_FALSE(FDialogs.Questions().isEmpty());
    EXPECT_EQ(FDialogs.Questions().last().Prompt, QStringLiteral("Stop the check?"));
    // The number is left open, since it depends on how far the run got before the stop.
    EXPECT_TRUE(status.startsWith(QStringLiteral("Stopped -- Problems found: "))) << status.toStdString();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.last(), QStringLiteral("Stopped by the user"));
    EXPECT_TRUE(escClosed) << "Esc closes the dialog once the run has ended";
    // The window's own connection is untouched by the stopped run.
    EXPECT_EQ(FModel->MetadataList()->CurrentMetadata()->Database()->QuerySingleValue(
                  QStringLiteral("select count(*) from t")),
              QStringLiteral("100000"));
}
