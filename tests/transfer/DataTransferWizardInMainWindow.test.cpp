// SPDX-License-Identifier: GPL-3.0-or-later
// The data transfer wizard in the real main window, offscreen: opened from the
// Tools menu's command, stepped page by page in each of its flows with the file
// dialogs and questions answered by the scripted dialog services, its result
// compared row by row with quote(), a Cancel midway, and the choices kept
// from one use to the next. Every page is photographed.
#include "transfer/Korrin.ADO.ConnectionEditor.h"
#include "transfer/Tessaly.DataMigration.h"
#include "transfer/Tessaly.DataTransferWizard.h"

#include "OdbcTestSources.h"

#include "TransferWindowTesting.h"

#include "support/QtPrinters.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.RadioButton.h"
#include "ui/controls/Korrin.ToggleSwitch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

using TWizard = TDataTransferWizardForm;

using MainWindowTesting::Pump;

// Processes events until ACondition holds; the deadline only keeps a broken run from hanging.
bool WaitFor(const std::function<bool()> &ACondition)
{
    // A minute is far beyond what a run here needs. On expiry the answer is false, which Run turns
    // into a failed assertion instead of a hang.
    QDeadlineTimer guard(60000);
    while (!ACondition()) {
        if (guard.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Puts each value on its own line, so a whole result can be compared with one string literal. A
// query that gives no rows and one that gives a single empty string both come out as "".
QString Values(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
{
    QStringList values;
    ADatabase.GetValues(ASQL, values);
    return values.join(u'\n');
}

// A table's rows with their row ids, as quote() gives them; "(none)" when the table is not there.
QString Rows(TDLSQLiteDatabase &ADatabase, const QString &ATable)
{
    // The table is looked up first so that a missing table reads "(none)" and an empty one reads
    // "". Several tests rest on that difference to tell "not created" from "created without rows".
    // ATable goes into the SQL as it is, so it must be a plain name, and the table must have
    // columns a and b.
    if (ADatabase.QuerySingleValue(
            QStringLiteral("select count(*) from sqlite_schema where name = '%1'").arg(ATable)) == QLatin1String("0")) {
        return QStringLiteral("(none)");
    }
    // quote() keeps the storage classes apart, which plain text would not: NULL, the number 2.5,
    // the text '2.5' and a blob all look different. For the source's table b this gives
    // "7|2.5|X'00FF'" and "9|'x;y'|NULL". The row id is part of the line, so a copy that renumbers
    // its rows does not compare equal.
    return Values(ADatabase, QStringLiteral("select quote(rowid) || '|' || quote(a) || '|' || quote(b) from \"%1\" "
                                            "order by rowid")
                                 .arg(ATable));
}

// One "type name" line per object, sorted by type and then name, so indexes come before tables,
// tables before triggers and triggers before views. Names that start like SQLite's internal ones
// are left out, so automatic indexes do not upset the expected strings.
QString Schema(TDLSQLiteDatabase &ADatabase)
{
    return Values(ADatabase, QStringLiteral("select type || ' ' || name from sqlite_schema where name not like "
                                            "'sqlite_%' order by type, name"));
}

// The fixture for the wizard's flows. RunWizard opens the wizard and hands it to a script, which
// walks it with Next, starts the transfer with Run and closes it with Finish. An ASSERT inside one
// of these helpers leaves that helper and not the script, so after a failed step the script goes
// on from whatever page it is on, and the first failure reported is the one to read.
class TDataTransferWizardInMainWindow : public TTransferWindowTest {
protected:
    // The base class is set up before the window is opened, and each test then starts with the
    // main window in place and no database of its own yet.
    void SetUp() override
    {
        TTransferWindowTest::SetUp();
        OpenWindow();
    }
    // The source of the flows: two tables (one with an index and a trigger), a view.
    TDLSQLiteMetadata *OpenSource()
    {
        // The data is picked to break a careless copy. The row ids have gaps (1, 2, 5 and 7, 9),
        // and table b has no integer primary key, so its ids survive only if they are copied on
        // purpose. "null is null" gives 1, which the text column stores as '1'. The é does not fit
        // in ASCII, 'x;y' has a semicolon inside a string, and the blob starts with a zero byte.
        // The trigger is made after the rows of a, so it does not fire for them.
        return Open(QStringLiteral("src"),
                    QStringLiteral("create table a(a integer primary key, b text not null default 'x');"
                                   "insert into a values (1, 'one'), (2, 'caf\u00e9'), (5, null is null);"
                                   "create index a_b on a(b);"
                                   "create trigger a_t after insert on a begin select 1; end;"
                                   "create table b(a, b blob);"
                                   "insert into b(rowid, a, b) values (7, 2.5, x'00ff'), (9, 'x;y', null);"
                                   "create view v as select a from a;"));
    }
    void MakeCurrent(TDLSQLiteMetadata *AMetadata)
    {
        // The current database is the wizard's near end: an export reads from it and an import
        // writes to it. Tests call this before RunWizard to set the direction's fixed side.
        FModel->MetadataList()->SetCurrentItem(AMetadata);
        Settle();
    }
    // Opens the wizard from the Tools menu's command and runs AScript inside it.
    void RunWizard(const std::function<void(TWizard &)> &AScript)
    {
        // Pending events are handled first, so that the action's enabled state is read after the
        // window has caught up with the current database.
        Settle();
        TBarAction *action = Action("acDataTransferWizard");
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled());
        bool ran = false;
        // Queued before the trigger below, so that the callback runs from an event loop that spins
        // once the wizard is up; code placed after trigger() would come too late to drive it. The
        // lambda works on AScript and ran by reference, so it has to run before this method
        // returns.
        QTimer::singleShot(0, FForm.data(), [&] {
            TWizard *wizard = nullptr;
            // The wizard is searched for among the top-level windows because the action does not
            // hand it over. The visibility test passes over a wizard that has been closed but
            // still exists.
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *candidate = qobject_cast<TWizard *>(widget); candidate && candidate->isVisible()) {
                    wizard = candidate;
                }
            }
            // Set before the wizard is checked, so that a wizard that did not appear is reported
            // once, as that, and not also as a callback that did not run.
            ran = true;
            if (!wizard) {
                ADD_FAILURE() << "the wizard is not shown";
                return;
            }
            AScript(*wizard);
            // Closes a wizard that the script left open, either on purpose or because an ASSERT
            // ended the script early. After Finish the window is already hidden and this is
            // skipped.
            if (wizard->isVisible()) {
                wizard->reject();
            }
        });
        action->trigger();
        // Handles what closing the wizard left in the queue, before the test looks at the
        // databases and the saved settings.
        Pump();
        EXPECT_TRUE(ran);
    }
    // Next, checking where it lands; photographs the page.
    static void Next(TWizard &AWizard, TWizard::TPage AExpected)
    {
        // QWizard shows Commit in place of Next on a commit page, so the button to check depends
        // on the page. The check is needed because next() itself does not look at whether the
        // button is enabled; without it a test could walk past an incomplete page that a user
        // could not leave.
        ASSERT_TRUE(AWizard.button(AWizard.currentPage()->isCommitPage() ? QWizard::CommitButton : QWizard::NextButton)
                        ->isEnabled())
            << "page " << AWizard.currentId();
        AWizard.next();
        Pump();
        ASSERT_EQ(AWizard.currentId(), AExpected);
        Shot(AWizard);
    }
    // Runs the transfer from ReadyToStart and waits for its end on InProgress.
    static void Run(TWizard &AWizard, const std::function<void()> &AWhileRunning = {})
    {
        // The flag is set by the wizard's own signal, connected before the page is entered, so the
        // end of even a very short run is not missed. The signal comes for completed, cancelled
        // and failed runs alike, which is why all those tests can share this method.
        bool finished = false;
        const QMetaObject::Connection connection =
            QObject::connect(&AWizard, &TWizard::TransferFinished, [&finished] { finished = true; });
        // A bare next() and not the Next helper: that one pumps events, which would start the run
        // before the checks and the caller's hook below.
        AWizard.next();
        ASSERT_EQ(AWizard.currentId(), TWizard::pgInProgress);
        // The run starts once the event loop has painted the page.
        EXPECT_FALSE(AWizard.InProgress());
        // Called before the transfer has begun, not during it. It is the place to connect handlers
        // to the log or the progress bar, which then fire while WaitFor processes events.
        if (AWhileRunning) {
            AWhileRunning();
        }
        ASSERT_TRUE(WaitFor([&finished] { return finished; }));
        // The lambda writes to a local variable, so the connection must not outlive this call; the
        // wizard can run again after it.
        QObject::disconnect(connection);
        // The way on to the last page opens when the run ends, whatever its outcome: the cancelled
        // and failed runs come through here too.
        EXPECT_TRUE(AWizard.button(QWizard::CommitButton)->isEnabled());
        Shot(AWizard);
    }
    // Leaves InProgress for the last page, where Back and Cancel must be off because the transfer
    // is already done. The click on Finish closes the wizard, so RunWizard finds nothing left to
    // reject. Call it after Run only.
    static void Finish(TWizard &AWizard)
    {
        AWizard.next();
        Pump();
        ASSERT_EQ(AWizard.currentId(), TWizard::pgFinish);
        EXPECT_FALSE(AWizard.button(QWizard::BackButton)->isEnabled());
        EXPECT_FALSE(AWizard.button(QWizard::CancelButton)->isEnabled());
        Shot(AWizard);
        AWizard.button(QWizard::FinishButton)->click();
        Pump();
    }
    // Finds a control by its class and object name anywhere in the wizard, not just on the current
    // page, so a test can read an option of a page it has not reached or that its flow leaves out.
    // Callers use the result at once, so the name and the class must both match; a miss is
    // reported with the name that was asked for.
    template <class T> static T *Control(TWizard &AWizard, const char *AName)
    {
        T *control = AWizard.findChild<T *>(QString::fromLatin1(AName));
        EXPECT_NE(control, nullptr) << AName;
        return control;
    }
    // Clicks the button, as a user would, instead of setting its state, so that whatever the
    // wizard does on a click is done too. The pump lets the flow and the buttons follow before the
    // next step.
    static void Choose(TWizard &AWizard, const char *ARadio)
    {
        Control<TKorrinRadioButton>(AWizard, ARadio)->click();
        Pump();
    }
    static void Switch(TWizard &AWizard, const char *AName, bool AOn)
    {
        auto *toggle = Control<TKorrinToggleSwitch>(AWizard, AName);
        // A click flips the toggle, so it is made only when the state differs. The starting state
        // is not fixed: the wizard keeps its choices between uses, and a test that opens it twice
        // finds the toggle as the first use left it.
        if (toggle->isChecked() != AOn) {
            toggle->click();
        }
        Pump();
    }
    // Photographs the current page; the header and the page body are painted apart.
    static void Shot(TWizard &AWizard)
    {
        // The pictures go beside the built tests. mkpath also succeeds when the folder is already
        // there, so every call may make it.
        const QString folder = QString::fromUtf8(TestPaths::BinaryDir()) + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        // Indexed by the page id, so the order must be that of TPage, from Welcome at 0 to Finish
        // at 16. A page added to the enumeration needs its name at the same place here, or the
        // pictures after it get wrong names and the last id reads past the end.
        static const char *const names[] = {"Welcome",
                                            "Action",
                                            "Destination",
                                            "Source",
                                            "TargetSQLiteDatabase",
                                            "TargetSQLScriptFileName",
                                            "TargetSQLScriptEncoding",
                                            "SourceSQLiteDatabase",
                                            "SourceSQLScriptFileName",
                                            "SourceADOConnection",
                                            "SourceSQLScriptEncoding",
                                            "Options",
                                            "ObjectTypes",
                                            "Objects",
                                            "ReadyToStart",
                                            "InProgress",
                                            "Finish"};
        const QImage shot = AWizard.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        // The file name holds the page alone, so a later picture of the same page, from this test
        // or another, replaces the earlier one.
        shot.save(folder +
                  QStringLiteral("/DataTransferWizard.%1.png").arg(QString::fromLatin1(names[AWizard.currentId()])));
        // The title band is drawn on the content colour, the button row on the window's.
        EXPECT_NE(shot.pixel(shot.width() - 5, 5), shot.pixel(3, shot.height() - 3));
    }
};

} // namespace

TEST_F(TDataTransferWizardInMainWindow, ExportsToAnotherDatabaseWithTheTickedPartsOnly)
{
    TDLSQLiteMetadata *source = OpenSource();
    // The table "kept" stands for what the user already had: it has to be in every expected schema
    // of the destination, before and after.
    TDLSQLiteMetadata *target = Open(QStringLiteral("dst"), QStringLiteral("create table kept(a);"));
    ASSERT_TRUE(source && target);
    MakeCurrent(source);
    QString log;
    RunWizard([&](TWizard &AWizard) {
        // Next photographs the page it lands on, so the first page needs its own call.
        Shot(AWizard);
        Next(AWizard, TWizard::pgAction);
        Next(AWizard, TWizard::pgDestination);
        // The only other open database is chosen at once.
        Next(AWizard, TWizard::pgTargetSQLiteDatabase);
        EXPECT_EQ(Control<TKorrinComboBox>(AWizard, "TargetSQLiteDatabaseComboBox")->currentText(), "dst");
        Next(AWizard, TWizard::pgOptions);
        Next(AWizard, TWizard::pgObjectTypes);
        Next(AWizard, TWizard::pgObjects);
        QTreeWidget *tree = AWizard.ObjectsTree();
        // The top level holds a, b and v. The index and the trigger are not entries of their own
        // at this level.
        ASSERT_EQ(tree->topLevelItemCount(), 3);
        // Table b without its rows.
        QTreeWidgetItem *b = tree->topLevelItem(1);
        // Both texts are checked before the tick is changed, so that a change in the tree's order
        // fails here and not as a puzzling difference in the copied rows.
        ASSERT_EQ(b->text(0), "b");
        ASSERT_EQ(b->child(1)->text(0), "Copy records");
        b->child(1)->setCheckState(0, Qt::Unchecked);
        // The table's structure is still ticked, so the parent shows the mixed state.
        EXPECT_EQ(b->checkState(0), Qt::PartiallyChecked);
        Next(AWizard, TWizard::pgReadyToStart);
        Run(AWizard);
        log = AWizard.LogMemo()->toPlainText();
        // The bar runs to 1000, and a full bar means a completed transfer: the cancelled and
        // failed runs further down must stay below that value.
        EXPECT_EQ(AWizard.ProgressBar()->value(), 1000);
        EXPECT_TRUE(AWizard.TimeLabel()->text().startsWith("Total time: "))
            << AWizard.TimeLabel()->text().toStdString();
        Finish(AWizard);
    });
    EXPECT_TRUE(log.contains("Data transfer complete")) << log.toStdString();
    TDLSQLiteDatabase &dst = *target->Database();
    EXPECT_EQ(Rows(dst, "a"), Rows(*source->Database(), "a"));
    // Empty and not "(none)": the table was created and only its rows were left out.
    EXPECT_EQ(Rows(dst, "b"), "");
    EXPECT_EQ(Schema(dst), "index a_b\ntable a\ntable b\ntable kept\ntrigger a_t\nview v");
}

TEST_F(TDataTransferWizardInMainWindow, ExportsAScriptAndImportsItIntoAnotherDatabase)
{
    TDLSQLiteMetadata *source = OpenSource();
    TDLSQLiteMetadata *target = Open(QStringLiteral("dst"), QStringLiteral("create table kept(a);"));
    ASSERT_TRUE(source && target);
    MakeCurrent(source);
    const QString script = FFolder.FilePath(QStringLiteral("export.sql"));
    RunWizard([&](TWizard &AWizard) {
        Next(AWizard, TWizard::pgAction);
        Next(AWizard, TWizard::pgDestination);
        Choose(AWizard, "TargetSQLScriptRadioButton");
        Next(AWizard, TWizard::pgTargetSQLScriptFileName);
        // No file has been named yet, so the page is incomplete.
        EXPECT_FALSE(AWizard.button(QWizard::NextButton)->isEnabled());
        // The "..." button's save dialog names the file.
        FDialogs.AnswerFile(script);
        // The answer was queued just before, so the click goes through the save dialog without
        // anyone there to answer it, and the chosen name is in the edit when it returns.
        Control<QAbstractButton>(AWizard, "TargetSQLScriptFileNameEditButton")->click();
        EXPECT_EQ(Control<TKorrinEdit>(AWizard, "TargetSQLScriptFileNameEdit")->text(), script);
        Next(AWizard, TWizard::pgTargetSQLScriptEncoding);
        Choose(AWizard, "TargetSQLScriptEncodingUTF8RadioButton");
        Next(AWizard, TWizard::pgOptions);
        Next(AWizard, TWizard::pgObjectTypes);
        Next(AWizard, TWizard::pgObjects);
        Next(AWizard, TWizard::pgReadyToStart);
        Run(AWizard);
        Finish(AWizard);
    });
    // The size is tested first, so first() is not called on an empty list. One question in all
    // also shows that the export asked nothing else, such as about the encoding.
    ASSERT_TRUE(FDialogs.Questions().size() == 1 && FDialogs.Questions().first().IsSaveDialog);
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // These three bytes are the UTF-8 byte order mark, so the script itself says how it is
    // encoded. The import below has to arrive at UTF-8 without being told.
    EXPECT_TRUE(file.readAll().startsWith("\xEF\xBB\xBF"));
    file.close();

    // Turns the direction round: the database that was not part of the export now becomes the one
    // the import writes to.
    MakeCurrent(target);
    RunWizard([&](TWizard &AWizard) {
        Next(AWizard, TWizard::pgAction);
        Choose(AWizard, "ImportRadioButton");
        Next(AWizard, TWizard::pgSource);
        Choose(AWizard, "SourceSQLScriptRadioButton");
        Next(AWizard, TWizard::pgSourceSQLScriptFileName);
        // A file that is not there keeps Next off.
        Control<TKorrinEdit>(AWizard, "SourceSQLScriptFileNameEdit")->setText(script + QStringLiteral(".missing"));
        EXPECT_FALSE(AWizard.button(QWizard::NextButton)->isEnabled());
        // With the name of a real file Next comes back on, which the Next helper asserts before it
        // moves.
        Control<TKorrinEdit>(AWizard, "SourceSQLScriptFileNameEdit")->setText(script);
        Next(AWizard, TWizard::pgSourceSQLScriptEncoding);
        // Detected from the file, whatever was chosen before.
        EXPECT_TRUE(Control<TKorrinRadioButton>(AWizard, "SourceSQLScriptEncodingUTF8RadioButton")->isChecked());
        // The exported script has its own BEGIN: no Options page, no transaction of the wizard's.
        EXPECT_EQ(AWizard.Flow(), QList<int>({TWizard::pgWelcome, TWizard::pgAction, TWizard::pgSource,
                                              TWizard::pgSourceSQLScriptFileName, TWizard::pgSourceSQLScriptEncoding,
                                              TWizard::pgReadyToStart, TWizard::pgInProgress, TWizard::pgFinish}));
        Next(AWizard, TWizard::pgReadyToStart);
        Run(AWizard);
        EXPECT_TRUE(AWizard.LogMemo()->toPlainText().contains("Data transfer complete"))
            << AWizard.LogMemo()->toPlainText().toStdString();
        Finish(AWizard);
    });
    TDLSQLiteDatabase &dst = *target->Database();
    EXPECT_EQ(Rows(dst, "a"), Rows(*source->Database(), "a"));
    // Table b shows that the script carries row ids: 7 and 9 come back as they were, where plain
    // inserts into an empty table would give 1 and 2.
    EXPECT_EQ(Rows(dst, "b"), Rows(*source->Database(), "b"));
    EXPECT_EQ(Schema(dst), "index a_b\ntable a\ntable b\ntable kept\ntrigger a_t\nview v");
    // The script's own COMMIT has closed the transaction that its BEGIN opened.
    EXPECT_FALSE(dst.InTransaction());
}

TEST_F(TDataTransferWizardInMainWindow, ImportsFromAnotherDatabaseAndKeepsTheChoicesForTheNextUse)
{
    TDLSQLiteMetadata *source = OpenSource();
    TDLSQLiteMetadata *target = Open(QStringLiteral("dst"), QStringLiteral("create table kept(a);"));
    ASSERT_TRUE(source && target);
    MakeCurrent(target);
    RunWizard([&](TWizard &AWizard) {
        Next(AWizard, TWizard::pgAction);
        Choose(AWizard, "ImportRadioButton");
        Next(AWizard, TWizard::pgSource);
        Next(AWizard, TWizard::pgSourceSQLiteDatabase);
        EXPECT_EQ(Control<TKorrinComboBox>(AWizard, "SourceSQLiteDatabaseComboBox")->currentText(), "src");
        Next(AWizard, TWizard::pgOptions);
        Switch(AWizard, "OptionsContinueOnErrorCheckBox", true);
        Next(AWizard, TWizard::pgObjectTypes);
        // Without the view.
        Switch(AWizard, "ObjectTypesViewsCheckBox", false);
        Next(AWizard, TWizard::pgObjects);
        // The titles follow the direction; this page speaks of importing because of the choice
        // made on the Action page.
        EXPECT_EQ(AWizard.PageTitle(TWizard::pgObjects), "Select objects to import");
        // Switching views off does not take v out of the tree; it stays as the third entry with
        // its tick removed.
        QTreeWidgetItem *view = AWizard.ObjectsTree()->topLevelItem(2);
        ASSERT_EQ(view->text(0), "v");
        EXPECT_EQ(view->checkState(0), Qt::Unchecked);
        Next(AWizard, TWizard::pgReadyToStart);
        Run(AWizard);
        Finish(AWizard);
    });
    TDLSQLiteDatabase &dst = *target->Database();
    EXPECT_EQ(Rows(dst, "a"), Rows(*source->Database(), "a"));
    EXPECT_EQ(Rows(dst, "b"), Rows(*source->Database(), "b"));
    // The same schema as in the other flows without "view v", while the index and the trigger
    // still came with table a.
    EXPECT_EQ(Schema(dst), "index a_b\ntable a\ntable b\ntable kept\ntrigger a_t");

    // The next use starts where this one left off.
    const QStringList state = FSettings.DataTransferWizardState();
    // The state is a list of "name=value" lines with the version first. A radio button that is on
    // is stored as 1, a toggle that is on as -1 and one that is off as 0, so the two kinds must
    // not be compared by the same text.
    EXPECT_EQ(state.first(), "StateVersion=2");
    EXPECT_TRUE(state.contains("ImportRadioButton=1"));
    EXPECT_TRUE(state.contains("OptionsContinueOnErrorCheckBox=-1"));
    EXPECT_TRUE(state.contains("ObjectTypesViewsCheckBox=0"));
    EXPECT_TRUE(state.contains("SourceSQLiteDatabaseComboBox=src"));
    RunWizard([&](TWizard &AWizard) {
        // Read on the first page, before any step, so the choices are restored as the wizard opens
        // and not as each page is entered.
        EXPECT_TRUE(Control<TKorrinRadioButton>(AWizard, "ImportRadioButton")->isChecked());
        EXPECT_TRUE(Control<TKorrinToggleSwitch>(AWizard, "OptionsContinueOnErrorCheckBox")->isChecked());
        EXPECT_FALSE(Control<TKorrinToggleSwitch>(AWizard, "ObjectTypesViewsCheckBox")->isChecked());
        Next(AWizard, TWizard::pgAction);
        Next(AWizard, TWizard::pgSource);
        Choose(AWizard, "SourceSQLScriptRadioButton");
        Next(AWizard, TWizard::pgSourceSQLScriptFileName);
        Control<TKorrinEdit>(AWizard, "SourceSQLScriptFileNameEdit")->setText(QStringLiteral("/nowhere/x.sql"));
        // Choices are kept on a cancelled use as well, even with a file name that would not have
        // let the user go on. The next opening checks both the radio button and the name.
        AWizard.reject();
    });
    RunWizard([&](TWizard &AWizard) {
        EXPECT_TRUE(Control<TKorrinRadioButton>(AWizard, "SourceSQLScriptRadioButton")->isChecked());
        EXPECT_EQ(Control<TKorrinEdit>(AWizard, "SourceSQLScriptFileNameEdit")->text(), "/nowhere/x.sql");
    });
}

// Cancel midway: the transfer stops at its next check, the wizard stays open,
// and the destination is as the log's last line says.
TEST_F(TDataTransferWizardInMainWindow, CancelMidwayLeavesTheDestinationAsTheOutcomeSays)
{
    TDLSQLiteMetadata *source = OpenSource();
    TDLSQLiteMetadata *target = Open(QStringLiteral("dst"), QStringLiteral("create table kept(a);"));
    ASSERT_TRUE(source && target);
    MakeCurrent(source);
    // Both passes use the same destination. The first one rolls back and so leaves it as it was,
    // which gives the second the same starting point.
    for (const bool useTransaction : {true, false}) {
        SCOPED_TRACE(useTransaction);
        QString log;
        bool stillOpen = false;
        RunWizard([&](TWizard &AWizard) {
            Next(AWizard, TWizard::pgAction);
            Next(AWizard, TWizard::pgDestination);
            Next(AWizard, TWizard::pgTargetSQLiteDatabase);
            Next(AWizard, TWizard::pgOptions);
            Switch(AWizard, "OptionsUseTransactionCheckBox", useTransaction);
            Next(AWizard, TWizard::pgObjectTypes);
            Next(AWizard, TWizard::pgObjects);
            Next(AWizard, TWizard::pgReadyToStart);
            // Declared outside the hook, because the hook has returned long before the run ends
            // and the connection has to be cut after that.
            QMetaObject::Connection cancel;
            Run(AWizard, [&] {
                // Cancel as the second table is made.
                cancel = QObject::connect(AWizard.LogMemo(), &QPlainTextEdit::textChanged, [&AWizard] {
                    // The text stays in the log once it is there, so later lines meet this
                    // condition too while the run goes on; InProgress() keeps the handler from
                    // acting outside a run.
                    if (AWizard.InProgress() && AWizard.LogMemo()->toPlainText().contains("Create table: b")) {
                        // During a run the only way out is Cancel: Back and Commit are both off
                        // until the transfer has stopped.
                        EXPECT_FALSE(AWizard.button(QWizard::BackButton)->isEnabled());
                        EXPECT_FALSE(AWizard.button(QWizard::CommitButton)->isEnabled());
                        AWizard.button(QWizard::CancelButton)->click();
                    }
                });
            });
            QObject::disconnect(cancel);
            log = AWizard.LogMemo()->toPlainText();
            // Taken before the reject() below, since afterwards the wizard is closed in any case.
            // It shows that Cancel during a run stops the transfer and does not close the window.
            stillOpen = AWizard.isVisible() && AWizard.currentId() == TWizard::pgInProgress;
            // Regression: the bar stood full and the time read "Total time" beside "aborted".
            EXPECT_LT(AWizard.ProgressBar()->value(), 1000);
            EXPECT_TRUE(AWizard.TimeLabel()->text().startsWith("Stopped after: "))
                << AWizard.TimeLabel()->text().toStdString();
            AWizard.reject();
        });
        EXPECT_TRUE(stillOpen);
        TDLSQLiteDatabase &dst = *target->Database();
        if (useTransaction) {
            EXPECT_TRUE(log.endsWith("Data transfer aborted\nRolled back; the destination database is unchanged."))
                << log.toStdString();
            // With the wizard's transaction everything made so far is gone, the tables and the
            // index included.
            EXPECT_EQ(Schema(dst), "table kept");
        } else {
            // The tables are made first and the rows come after, so a stop at the second table
            // leaves both named here as not started.
            EXPECT_TRUE(log.endsWith("Tables whose rows were not started: a, b\n\nData transfer aborted\nChanges made "
                                     "before it stopped were kept."))
                << log.toStdString();
            // Both tables were made; the rows never came.
            EXPECT_EQ(Schema(dst), "index a_b\ntable a\ntable b\ntable kept");
            // "" and not "(none)", so table a is there without rows. The schema above has a_b but
            // neither a_t nor v, which had not been reached when the run stopped.
            EXPECT_EQ(Rows(dst, "a"), "");
            // Puts the destination back to "kept" alone. Dropping a takes its index a_b along, so
            // the index needs no statement of its own.
            dst.Execute(QStringLiteral("drop table a; drop table b;"));
        }
        EXPECT_FALSE(dst.InTransaction());
    }
}

// An encoding that cannot hold a character asks before anything is written.
TEST_F(TDataTransferWizardInMainWindow, AnAsciiScriptAsksToWriteUtf8Instead)
{
    TDLSQLiteMetadata *source = OpenSource();
    ASSERT_NE(source, nullptr);
    MakeCurrent(source);
    const QString script = FFolder.FilePath(QStringLiteral("ascii.sql"));
    // The order matters. Answer 1 gives up and must leave no file, answer 0 goes on in UTF-8 and
    // writes it; the other way round, the file from the first pass would still be there for the
    // check that none exists.
    for (const int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        // Queued before the wizard opens, because the question comes up in the middle of the run,
        // when the test has no chance to answer it.
        FDialogs.AnswerOption(answer);
        QString log;
        RunWizard([&](TWizard &AWizard) {
            Next(AWizard, TWizard::pgAction);
            Next(AWizard, TWizard::pgDestination);
            Choose(AWizard, "TargetSQLScriptRadioButton");
            Next(AWizard, TWizard::pgTargetSQLScriptFileName);
            Control<TKorrinEdit>(AWizard, "TargetSQLScriptFileNameEdit")->setText(script);
            Next(AWizard, TWizard::pgTargetSQLScriptEncoding);
            Choose(AWizard, "TargetSQLScriptEncodingASCIIRadioButton");
            Next(AWizard, TWizard::pgOptions);
            Next(AWizard, TWizard::pgObjectTypes);
            Next(AWizard, TWizard::pgObjects);
            Next(AWizard, TWizard::pgReadyToStart);
            Run(AWizard);
            log = AWizard.LogMemo()->toPlainText();
        });
        ASSERT_FALSE(FDialogs.Questions().isEmpty());
        // U+00e9 is the é in row 2 of table a, so the question names the character that ASCII
        // cannot hold.
        EXPECT_TRUE(FDialogs.Questions().last().Prompt.contains("U+00e9"))
            << FDialogs.Questions().last().Prompt.toStdString();
        if (answer == 1) {
            EXPECT_FALSE(QFile::exists(script));
            EXPECT_TRUE(log.endsWith("Data transfer aborted\nNothing was written.")) << log.toStdString();
        } else {
            QFile file(script);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            // C3 A9 is é in UTF-8. Together with the next check this shows that the character was
            // written whole and not replaced by a question mark.
            EXPECT_TRUE(bytes.contains("'caf\xC3\xA9'"));
            EXPECT_FALSE(bytes.contains("'caf?'"));
            EXPECT_TRUE(log.contains("Data transfer complete")) << log.toStdString();
        }
    }
}

// Opened with objects selected in the schema tree, an export starts with those ticked only.
TEST_F(TDataTransferWizardInMainWindow, TheTreeSelectionStartsTicked)
{
    TDLSQLiteMetadata *source = OpenSource();
    // An export to a database needs a second open one to go to. The wizard picks it by itself, so
    // the script below does not choose it.
    ASSERT_NE(Open(QStringLiteral("dst"), QStringLiteral("create table kept(a);")), nullptr);
    MakeCurrent(source);
    QTreeWidget *tree = FForm->findChild<TTessalyMainViewPanel *>()->TreeView();
    QTreeWidgetItem *b = nullptr;
    // The search is by prefix, because a node's text may go on after the name, and it also finds
    // other nodes that merely begin with that letter. The test inside keeps "b" itself or "b"
    // followed by a space.
    for (QTreeWidgetItem *node : tree->findItems(QStringLiteral("b"), Qt::MatchStartsWith | Qt::MatchRecursive)) {
        if (node->text(0).startsWith(QLatin1String("b ")) || node->text(0) == QLatin1String("b")) {
            b = node;
        }
    }
    ASSERT_NE(b, nullptr);
    tree->setCurrentItem(b);
    Settle();
    RunWizard([&](TWizard &AWizard) {
        Next(AWizard, TWizard::pgAction);
        Next(AWizard, TWizard::pgDestination);
        Next(AWizard, TWizard::pgTargetSQLiteDatabase);
        Next(AWizard, TWizard::pgOptions);
        Next(AWizard, TWizard::pgObjectTypes);
        Next(AWizard, TWizard::pgObjects);
        QTreeWidget *objects = AWizard.ObjectsTree();
        ASSERT_EQ(objects->topLevelItemCount(), 3);
        // The entries are a, b and v in that order, and b is the one selected in the main window.
        EXPECT_EQ(objects->topLevelItem(0)->checkState(0), Qt::Unchecked);
        EXPECT_EQ(objects->topLevelItem(1)->checkState(0), Qt::Checked);
        EXPECT_EQ(objects->topLevelItem(2)->checkState(0), Qt::Unchecked);
        // Select all ticks the rest.
        Control<QAbstractButton>(AWizard, "SelectAllButton")->click();
        EXPECT_EQ(objects->topLevelItem(0)->checkState(0), Qt::Checked);
        AWizard.reject();
    });
}

// The fifth flow: tables of an ODBC data source (the SQLite ODBC driver on a
// file the program does not have open) into the current database.
TEST_F(TDataTransferWizardInMainWindow, ImportsFromAnOdbcDataSource)
{
    // The ODBC flow needs a driver installed on the machine, so the test is skipped, not failed,
    // where there is none.
    const QString driver = OdbcTestSources::DriverPath(QStringLiteral("libsqlite3odbc.so"));
    if (driver.isEmpty()) {
        GTEST_SKIP() << "the SQLite ODBC driver (libsqlite3odbc.so) is not installed";
    }
    const QString sourceFile = FFolder.FilePath(QStringLiteral("odbc.db"));
    {
        // The block ends the life of this object before the wizard starts, so the data is reached
        // through the driver alone.
        TDLSQLiteDatabase source;
        source.SetFileName(sourceFile);
        source.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        source.Execute(QStringLiteral("create table a(a integer primary key, b text not null);"
                                      "create index a_b on a(b);"
                                      "insert into a values (1, 'one'), (2, 'caf\u00e9');"
                                      "create table b(a integer, b real);"
                                      "insert into b values (7, 2.5), (9, null);"));
    }
    TDLSQLiteMetadata *target = Open(QStringLiteral("dst"), QStringLiteral("create table kept(a);"));
    ASSERT_NE(target, nullptr);
    MakeCurrent(target);
    QString log;
    RunWizard([&](TWizard &AWizard) {
        Next(AWizard, TWizard::pgAction);
        Choose(AWizard, "ImportRadioButton");
        Next(AWizard, TWizard::pgSource);
        Choose(AWizard, "SourceADODataSourceRadioButton");
        Next(AWizard, TWizard::pgSourceADOConnection);
        EXPECT_FALSE(AWizard.button(QWizard::NextButton)->isEnabled());
        // A source that cannot be opened says so on the Objects page and lists nothing.
        Control<TKorrinEdit>(AWizard, "SourceADOConnectionEdit")
            ->setText(QStringLiteral("Driver=%1;Database=%2;").arg(driver, FFolder.FilePath("missing/x.db")));
        // SQLite creates a database file that is missing but not a missing folder, so
        // "missing/x.db" is sure to fail to open. The three steps pass Options and ObjectTypes and
        // land on Objects; the connection string is not tried in a way that stops the user
        // earlier.
        AWizard.next();
        AWizard.next();
        AWizard.next();
        ASSERT_EQ(AWizard.currentId(), TWizard::pgObjects);
        EXPECT_EQ(AWizard.ObjectsTree()->topLevelItemCount(), 0);
        EXPECT_TRUE(Control<QLabel>(AWizard, "ObjectsError")->isVisible());
        // Three steps back along the same pages, to the connection page, where the string can be
        // changed.
        AWizard.back();
        AWizard.back();
        AWizard.back();
        ASSERT_EQ(AWizard.currentId(), TWizard::pgSourceADOConnection);
        // The "..." button edits the string in the connection editor.
        bool edited = false;
        // Queued before the button is clicked, as RunWizard does with the wizard: the editor is
        // answered from a timer while the click below is still being handled.
        QTimer::singleShot(0, &AWizard, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *editor = qobject_cast<TfrmConnEdit *>(widget); editor && editor->isVisible()) {
                    // The string carries a password so that the end of the test can check what
                    // becomes of it. It is shown whole in the wizard's edit but must not reach the
                    // saved state.
                    editor->FConnectionStringEdit->SetText(
                        QStringLiteral("Driver=%1;Database=%2;PWD=secret;").arg(driver, sourceFile));
                    editor->FOKButton->click();
                    edited = true;
                }
            }
        });
        Control<QAbstractButton>(AWizard, "SourceADOConnectionEditButton")->click();
        EXPECT_TRUE(edited);
        EXPECT_EQ(Control<TKorrinEdit>(AWizard, "SourceADOConnectionEdit")->text(),
                  QStringLiteral("Driver=%1;Database=%2;PWD=secret;").arg(driver, sourceFile));
        Next(AWizard, TWizard::pgOptions);
        // The options shown depend on the source: this one offers the prefix for index names,
        // while keeping row ids and copying views are hidden.
        EXPECT_TRUE(Control<TKorrinToggleSwitch>(AWizard, "OptionsPrefixIndexNameCheckBox")->isVisible());
        // Regression: "<table>_<index>" was taken for markup and the label read "Renames indexes to . Use if...".
        for (QLabel *label : AWizard.findChildren<QLabel *>()) {
            if (label->text().startsWith(QLatin1String("Renames indexes to"))) {
                EXPECT_EQ(label->text(),
                          "Renames indexes to <table>_<index>. Use if a name repeats or matches a table.");
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
            }
        }
        EXPECT_FALSE(Control<TKorrinToggleSwitch>(AWizard, "OptionsPreserveRowIDCheckBox")->isVisible());
        Next(AWizard, TWizard::pgObjectTypes);
        EXPECT_FALSE(Control<TKorrinToggleSwitch>(AWizard, "ObjectTypesViewsCheckBox")->isVisible());
        Next(AWizard, TWizard::pgObjects);
        // The error from the first attempt is gone once the source opens, so the page tries again
        // each time with the current string.
        EXPECT_FALSE(Control<QLabel>(AWizard, "ObjectsError")->isVisible());
        QTreeWidget *tree = AWizard.ObjectsTree();
        ASSERT_EQ(tree->topLevelItemCount(), 2);
        // No constraints part: the structure, the records and the indexes (the key's too).
        QStringList parts;
        for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i) {
            // The first column is the part's name and the second its kind, joined as in
            // "a_b/Index".
            parts << tree->topLevelItem(0)->child(i)->text(0) + u'/' + tree->topLevelItem(0)->child(i)->text(1);
        }
        EXPECT_EQ(parts,
                  QStringList({"Copy table structure/Structure", "Copy records/Data", "PK_a/Index", "a_b/Index"}));
        Next(AWizard, TWizard::pgReadyToStart);
        Run(AWizard);
        log = AWizard.LogMemo()->toPlainText();
        Finish(AWizard);
    });
    ASSERT_TRUE(log.contains("Data transfer complete")) << log.toStdString();
    TDLSQLiteDatabase &dst = *target->Database();
    // The source is not open in the program, so the rows are compared with literals instead of
    // with Rows() of the other side. The second row checks that é comes through the driver
    // unharmed.
    EXPECT_EQ(Values(dst, "select quote(a) || '|' || quote(b) from a order by a"), "1|'one'\n2|'caf\u00e9'");
    EXPECT_EQ(Values(dst, "select quote(a) || '|' || quote(b) from b order by a"), "7|2.5\n9|NULL");
    // Index names take their table's name in front (the option's default).
    EXPECT_EQ(Schema(dst), "index a_a_b\ntable a\ntable b\ntable kept");
    // The state keeps the connection, never its password.
    const QString state = FSettings.DataTransferWizardState().join(u'\n');
    // The lines were joined into one string, so the search for the password covers the whole saved
    // state and not just the connection's line.
    EXPECT_TRUE(state.contains("SourceADODataSourceRadioButton=1"));
    EXPECT_TRUE(state.contains("SourceADOConnectionEdit=Driver=")) << state.toStdString();
    EXPECT_FALSE(state.contains("secret"));
}

// A script that opens its own transaction runs without the wizard's; stopped
// midway, its transaction stays open, and the outcome says so.
TEST_F(TDataTransferWizardInMainWindow, CancelMidwayThroughAScriptWithItsOwnTransaction)
{
    TDLSQLiteMetadata *target = Open(QStringLiteral("dst"), QStringLiteral("create table kept(a);"));
    ASSERT_NE(target, nullptr);
    MakeCurrent(target);
    const QString script = FFolder.FilePath(QStringLiteral("own.sql"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray text = "BEGIN;\ncreate table t(a);\n";
        // Two hundred inserts put the COMMIT far behind the point where the run is stopped, with
        // the bar at a tenth of its length, so the script's transaction is sure to be open then.
        for (int i = 0; i < 200; ++i) {
            text += "insert into t values (" + QByteArray::number(i) + ");\n";
        }
        file.write(text + "COMMIT;\n");
    }
    // The starting value for the last check of the test: without it, a foreign key setting of 1 at
    // the end would not show that it had been put back.
    ASSERT_EQ(target->Database()->QuerySingleValue(QStringLiteral("PRAGMA foreign_keys")), QStringLiteral("1"));
    QString log;
    RunWizard([&](TWizard &AWizard) {
        Next(AWizard, TWizard::pgAction);
        Choose(AWizard, "ImportRadioButton");
        Next(AWizard, TWizard::pgSource);
        Choose(AWizard, "SourceSQLScriptRadioButton");
        Next(AWizard, TWizard::pgSourceSQLScriptFileName);
        Control<TKorrinEdit>(AWizard, "SourceSQLScriptFileNameEdit")->setText(script);
        Next(AWizard, TWizard::pgSourceSQLScriptEncoding);
        // The BEGIN in the script turns the wizard's own transaction off. The Options page is not
        // part of this flow, but its toggle can still be read.
        EXPECT_FALSE(Control<TKorrinToggleSwitch>(AWizard, "OptionsUseTransactionCheckBox")->isChecked());
        Next(AWizard, TWizard::pgReadyToStart);
        QMetaObject::Connection cancel;
        Run(AWizard, [&] {
            // The bar goes to 1000, so 100 is early in the run. The handler closes the window
            // instead of clicking Cancel: closing during a run must also stop the transfer and
            // leave the wizard showing, which is checked after the run.
            cancel = QObject::connect(AWizard.ProgressBar(), &QProgressBar::valueChanged, [&AWizard](int AValue) {
                if (AWizard.InProgress() && AValue >= 100) {
                    AWizard.close();
                }
            });
        });
        QObject::disconnect(cancel);
        log = AWizard.LogMemo()->toPlainText();
        EXPECT_TRUE(AWizard.isVisible());
    });
    TDLSQLiteDatabase &dst = *target->Database();
    EXPECT_TRUE(log.endsWith("Data transfer aborted\nThe script's own transaction is still open: what it changed "
                             "so far waits for Commit or Rollback."))
        << log.toStdString();
    // The stop leaves the decision to the user. The rollback after this undoes the script's create
    // table as well as its inserts, since SQLite's schema changes are part of the transaction.
    EXPECT_TRUE(dst.InTransaction());
    dst.Execute(QStringLiteral("rollback"));
    EXPECT_EQ(Schema(dst), "table kept");
    // Regression: foreign keys stayed off for the session once the script's transaction ended.
    EXPECT_EQ(dst.QuerySingleValue(QStringLiteral("PRAGMA foreign_keys")), QStringLiteral("1"));
}

TEST_F(TDataTransferWizardInMainWindow, AScriptThatFillsTheDiskInTheUsersTransactionSaysItWasRolledBack)
{
    // Regression: the run said "Changes made before it stopped were kept" and
    // "The statements run before the failure stay", with the bar full, where
    // SQLite had rolled back the user's open transaction and all the script did.
    TDLSQLiteMetadata *target = Open(QStringLiteral("dst"), QStringLiteral("create table mine(x);"
                                                                           "insert into mine values('committed');"));
    ASSERT_NE(target, nullptr);
    MakeCurrent(target);
    TDLSQLiteDatabase &dst = *target->Database();
    // The limit set next is counted from the size the file has now, so the room left is the same
    // however many pages the new database starts with.
    const int pages = dst.QuerySingleValue(QStringLiteral("PRAGMA page_count")).toInt();
    dst.Execute(QStringLiteral("PRAGMA foreign_keys = OFF; PRAGMA max_page_count = %1; begin;"
                               "insert into mine values('uncommitted user row')")
                    .arg(pages + 20));
    const QString script = FFolder.FilePath(QStringLiteral("fills.sql"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray text = "create table s(x);\n";
        // With pages of 4096 bytes, four rows of 1000 bytes fit on a page, so 100 rows need about
        // 25 pages, more than the 20 that are left. The insert that finds no page fails with a
        // full database, an error on which SQLite may roll back the whole transaction by itself.
        for (int i = 0; i < 100; ++i) {
            text += "insert into s values (randomblob(1000));\n";
        }
        file.write(text);
    }
    QString log;
    int bar = -1;
    RunWizard([&](TWizard &AWizard) {
        Next(AWizard, TWizard::pgAction);
        Choose(AWizard, "ImportRadioButton");
        Next(AWizard, TWizard::pgSource);
        Choose(AWizard, "SourceSQLScriptRadioButton");
        Next(AWizard, TWizard::pgSourceSQLScriptFileName);
        Control<TKorrinEdit>(AWizard, "SourceSQLScriptFileNameEdit")->setText(script);
        Next(AWizard, TWizard::pgSourceSQLScriptEncoding);
        Next(AWizard, TWizard::pgOptions);
        // This script has no BEGIN, so the Options page is in the flow. The wizard's transaction
        // is switched off, since the user's is already open on the destination.
        Switch(AWizard, "OptionsUseTransactionCheckBox", false);
        Next(AWizard, TWizard::pgReadyToStart);
        Run(AWizard);
        log = AWizard.LogMemo()->toPlainText();
        bar = AWizard.ProgressBar()->value();
    });
    EXPECT_TRUE(log.contains("SQLite rolled back the destination's whole transaction, with the changes made in it "
                             "before the script: none of the statements run stay either."))
        << log.toStdString();
    EXPECT_TRUE(log.endsWith("Data transfer stopped. SQLite rolled back the destination's whole transaction, with "
                             "the changes made in it before the transfer."))
        << log.toStdString();
    EXPECT_LT(bar, 1000);
    // SQLite ended the transaction on its own, so there is nothing for the user to commit or roll
    // back.
    EXPECT_FALSE(dst.InTransaction());
    // The row from before "begin" is there and the uncommitted one is not, which is what the log's
    // last line says.
    EXPECT_EQ(dst.QuerySingleValue(QStringLiteral("select group_concat(x) from mine")), QStringLiteral("committed"));
    EXPECT_EQ(Schema(dst), "table mine");
    // Lifts the page limit again, so that it does not stand in the way of later work on this
    // connection.
    dst.Execute(QStringLiteral("PRAGMA max_page_count = 1000000"));
}

// A table's progress comes every hundred rows; the labels follow at most
// twenty times a second.
TEST_F(TDataTransferWizardInMainWindow, LabelsAreRepaintedAtMostTwentyTimesASecond)
{
    // At one report per hundred rows, 40000 rows make 400 reports, many more than the labels are
    // allowed to show in a short run.
    TDLSQLiteMetadata *source =
        Open(QStringLiteral("big"), QStringLiteral("create table t(a integer primary key, b);"
                                                   "with recursive n(i) as (select 1 union all select i + 1 "
                                                   "from n where i < 40000) insert into t select i, "
                                                   "hex(randomblob(8)) from n;"));
    ASSERT_NE(source, nullptr);
    MakeCurrent(source);
    const QString script = FFolder.FilePath(QStringLiteral("big.sql"));
    RunWizard([&](TWizard &AWizard) {
        Next(AWizard, TWizard::pgAction);
        Next(AWizard, TWizard::pgDestination);
        Choose(AWizard, "TargetSQLScriptRadioButton");
        Next(AWizard, TWizard::pgTargetSQLScriptFileName);
        Control<TKorrinEdit>(AWizard, "TargetSQLScriptFileNameEdit")->setText(script);
        Next(AWizard, TWizard::pgTargetSQLScriptEncoding);
        Next(AWizard, TWizard::pgOptions);
        Next(AWizard, TWizard::pgObjectTypes);
        Next(AWizard, TWizard::pgObjects);
        Next(AWizard, TWizard::pgReadyToStart);
        // Started before the run, so the time also covers the wait for the page to be painted.
        // That can only raise the number of updates allowed, not lower it.
        QElapsedTimer clock;
        clock.start();
        int tableReports = 0;
        // Counts the bar's changes, which show that the reports did come often; without that, a
        // low number of label updates would prove nothing.
        const QMetaObject::Connection counter =
            QObject::connect(AWizard.ProgressBar(), &QProgressBar::valueChanged, [&tableReports] { ++tableReports; });
        Run(AWizard);
        QObject::disconnect(counter);
        const qint64 elapsed = clock.elapsed();
        EXPECT_GT(tableReports, 100);
        // Twenty a second is one per 50 ms, and three more are allowed on top. A run of 1000 ms
        // may therefore update the labels at most 23 times.
        EXPECT_LE(AWizard.LabelUpdates(), 3 + elapsed / 50) << elapsed << " ms";
        // The last count has to be shown even if it comes within 50 ms of the one before, so the
        // limit must not swallow the final update.
        EXPECT_TRUE(AWizard.StatusLabel()->text().endsWith("records copied: 40000"))
            << AWizard.StatusLabel()->text().toStdString();
    });
}

// A script that cannot be created is a transfer error that wrote nothing.
TEST_F(TDataTransferWizardInMainWindow, AScriptInAFolderThatIsNotThereWritesNothing)
{
    TDLSQLiteMetadata *source = OpenSource();
    ASSERT_NE(source, nullptr);
    MakeCurrent(source);
    // The folder does not exist, and the wizard does not make it. Unlike the name of a script to
    // import, a target name is accepted on its page, so the error comes up only in the run.
    const QString script = FFolder.FilePath(QStringLiteral("missing/export.sql"));
    QString log;
    RunWizard([&](TWizard &AWizard) {
        Next(AWizard, TWizard::pgAction);
        Next(AWizard, TWizard::pgDestination);
        Choose(AWizard, "TargetSQLScriptRadioButton");
        Next(AWizard, TWizard::pgTargetSQLScriptFileName);
        Control<TKorrinEdit>(AWizard, "TargetSQLScriptFileNameEdit")->setText(script);
        Next(AWizard, TWizard::pgTargetSQLScriptEncoding);
        Next(AWizard, TWizard::pgOptions);
        Next(AWizard, TWizard::pgObjectTypes);
        Next(AWizard, TWizard::pgObjects);
        Next(AWizard, TWizard::pgReadyToStart);
        // A run that fails at once also reports its end, so Run returns as it does for a completed
        // one.
        Run(AWizard);
        log = AWizard.LogMemo()->toPlainText();
        // The wizard stays on the page and may go back to change the name.
        EXPECT_EQ(AWizard.currentId(), TWizard::pgInProgress);
        // Back was off during the run and must be on again after a failure.
        EXPECT_TRUE(AWizard.button(QWizard::BackButton)->isEnabled());
    });
    EXPECT_TRUE(log.contains("Data transfer error: Cannot create file")) << log.toStdString();
    EXPECT_TRUE(log.endsWith("Data transfer stopped. Nothing was written; a file of that name was left as it was."))
        << log.toStdString();
    // The export must not leave an empty or partial file behind, nor create the folder for it.
    EXPECT_FALSE(QFile::exists(script));
}
