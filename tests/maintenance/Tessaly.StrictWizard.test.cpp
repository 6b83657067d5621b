// SPDX-License-Identifier: GPL-3.0-or-later
// The Convert to STRICT command in the real main window, offscreen: tables
// chosen in the tree are examined, a type changed in the mapping tree drops a
// table out of the script, damage must be accepted, and the conversion
// rebuilds only what can be converted. Screenshots of the pages are saved.
#include "maintenance/MaintenanceServices.h"
#include "maintenance/Tessaly.StrictWizard.h"

#include "browser/BrowserWindowTest.h"
#include "ui/MessageAnswers.h"
#include "ui/ModalScript.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/forms/Korrin.MessageDlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

using BrowserTests::ScreenshotPath;

// Each test writes a database file, opens it in the main window through a scripted file dialog,
// selects tables in the tree and triggers the command. The wizard is modal, so the steps that work
// it are queued in a TModalScript beforehand and run while the trigger call is still waiting. What
// they read is mostly kept in local variables and checked once the wizard has closed.
class TStrictWizardTest : public BrowserTests::TBrowserWindowTest {
protected:
    // The services are registered after the base is set up and before a test calls OpenWindow.
    void SetUp() override
    {
        TBrowserWindowTest::SetUp();
        MaintenanceServices::RegisterServices();
    }
    // Writes the file through a database object of its own, which is gone before the window opens
    // the same file.
    QString MakeFile(const QString &AName, const QString &AScript)
    {
        const QString fileName = FFolder.FilePath(AName);
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        database.Execute(AScript);
        return fileName;
    }
    void SelectTables(const QStringList &ANames)
    {
        // A test may select twice, and tables left from the first time would otherwise go into the
        // second wizard.
        Tree()->clearSelection();
        for (const QString &name : ANames) {
            // A table's row may carry more text after its name, so the search goes by prefix
            // through the whole tree. The test below then keeps only "items" or "items (...": an
            // index row such as items_name also starts with "items" but is passed over.
            for (QTreeWidgetItem *item : Tree()->findItems(name, Qt::MatchStartsWith | Qt::MatchRecursive)) {
                if (item->text(0) == name || item->text(0).startsWith(name + QStringLiteral(" ("))) {
                    // Making an item current can replace the selection, so it is done only while
                    // the current item is not selected, that is for the first match. Later matches
                    // are added to the selection; making each one current could leave only the
                    // last.
                    if (!Tree()->currentItem() || !Tree()->currentItem()->isSelected()) {
                        Tree()->setCurrentItem(item);
                    }
                    item->setSelected(true);
                }
            }
        }
        BrowserTests::Pump();
    }
    static QString Shot(QWidget &AWidget, const QString &AName)
    {
        const QImage image = AWidget.grab().toImage();
        image.save(ScreenshotPath(AName));
        return ScreenshotPath(AName);
    }
    // The wizard works from the event loop, which qWaitFor keeps running while it polls, for at
    // most 60 seconds. On a timeout ASSERT_TRUE marks the test as failed but leaves only this
    // helper; the caller goes on.
    static void WaitIdle(TStrictWizardForm &AForm)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !AForm.Busy(); }, 60000));
    }
    // Finds a table's row by its exact name or, given a column, the child row of that column. The
    // result is nullptr when there is no match, and the callers use it unchecked, so a misspelt
    // name crashes the test instead of failing it.
    static QTreeWidgetItem *MappingRow(TStrictWizardForm &AForm, const QString &ATable, const QString &AColumn = {})
    {
        QTreeWidget *tree = AForm.MappingTree();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *table = tree->topLevelItem(i);
            if (table->text(0) != ATable) {
                continue;
            }
            if (AColumn.isEmpty()) {
                return table;
            }
            for (int c = 0; c < table->childCount(); ++c) {
                if (table->child(c)->text(0) == AColumn) {
                    return table->child(c);
                }
            }
        }
        return nullptr;
    }
    // Copies the texts out, so that a row can still be compared after the wizard and its tree are
    // gone.
    static QStringList Cells(QTreeWidgetItem *AItem)
    {
        QStringList cells;
        for (int i = 0; i < AItem->columnCount(); ++i) {
            cells << AItem->text(i);
        }
        return cells;
    }
};

} // namespace

TEST_F(TStrictWizardTest, ConvertsTheChosenTablesThroughTheWizardsPages)
{
    // items converts without loss and has an index and a view that must survive. notes holds a
    // blob in a text column. measures holds 9007199254740993, which is 2^53 + 1, the first whole
    // number a double cannot represent.
    const QString file = MakeFile(
        QStringLiteral("strict.db"),
        QStringLiteral("create table items(id integer primary key autoincrement, name varchar(20), price float);"
                       "insert into items(name, price) values ('a', 1.5), ('b', 2);"
                       "create index items_name on items(name);"
                       "create table notes(code int primary key, body text);"
                       "insert into notes values (1, 'x'), (2, x'00');"
                       "create table measures(n int);"
                       "insert into measures values (9007199254740993);"
                       "create view cheap as select name from items where price < 2;"));
    OpenWindow();
    // The answer has to be waiting before the command runs, as the file dialog takes it at once.
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    SelectTables({"items", "notes", "measures"});

    QStringList scope;
    QStringList analysis;
    QStringList itemsRow;
    QStringList bodyRow;
    QStringList measuresRow;
    QString notesReason;
    QString summary;
    QString finish;
    QStringList messages;
    // Starts as true so that the check at the end fails if the step never got as far as trying.
    bool convertedBeforeAccepting = true;
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        auto *wizard = qobject_cast<TStrictWizardForm *>(&ADialog);
        ASSERT_NE(wizard, nullptr);
        wizard->resize(1000, 560);
        EXPECT_EQ(wizard->windowTitle(), QStringLiteral("Convert to STRICT"));
        Shot(*wizard, QStringLiteral("StrictWizard.1.Welcome"));
        wizard->next();
        for (int i = 0; i < wizard->ScopeTree()->topLevelItemCount(); ++i) {
            scope << wizard->ScopeTree()->topLevelItem(i)->text(0);
        }
        Shot(*wizard, QStringLiteral("StrictWizard.2.Scope"));
        // Entering the next page starts the analysis by itself, so the log is complete only after
        // the wait.
        wizard->next();
        WaitIdle(*wizard);
        analysis = wizard->AnalysingLog()->toPlainText().split(u'\n');
        Shot(*wizard, QStringLiteral("StrictWizard.3.Analysing"));
        wizard->next();
        ASSERT_EQ(wizard->currentId(), TStrictWizardForm::MappingPage);
        itemsRow = Cells(MappingRow(*wizard, QStringLiteral("items"), QStringLiteral("price")));

        // Tightening body to TEXT refuses the blob: notes drops out.
        MappingRow(*wizard, QStringLiteral("notes"), QStringLiteral("body"))->setText(2, QStringLiteral("text"));
        // The edit takes effect at once: the row read back shows the typed "text" as TEXT and
        // already counts one refused value.
        bodyRow = Cells(MappingRow(*wizard, QStringLiteral("notes"), QStringLiteral("body")));
        // Cell 6 of a table's own row says why the table is left out.
        notesReason = MappingRow(*wizard, QStringLiteral("notes"))->text(6);
        // REAL for a number a double cannot hold damages it.
        MappingRow(*wizard, QStringLiteral("measures"), QStringLiteral("n"))->setText(2, QStringLiteral("REAL"));
        // As REAL the value would become 9007199254740992. That counts as damage in cell 5, not as
        // a refusal in cell 3, so measures stays in the script, but the damage has to be accepted
        // first.
        measuresRow = Cells(MappingRow(*wizard, QStringLiteral("measures"), QStringLiteral("n")));
        const QString shot = Shot(*wizard, QStringLiteral("StrictWizard.4.Mapping"));
        wizard->next();
        // One table that can be converted is enough to go on, though notes has dropped out.
        ASSERT_EQ(wizard->currentId(), TStrictWizardForm::ReadyPage);
        summary = wizard->ReadySummary()->toPlainText();
        Shot(*wizard, QStringLiteral("StrictWizard.5.Ready"));
        // Convert without accepting the damage: refused with a message.
        MessageAnswers::AnswerEach([&] { wizard->next(); }, messages);
        // Still being on the Ready page means that Next was refused and nothing was converted.
        convertedBeforeAccepting = wizard->currentId() != TStrictWizardForm::ReadyPage;
        wizard->AcceptDamage()->setChecked(true);
        wizard->next();
        WaitIdle(*wizard);
        // The tables are rebuilt by now, so there is no way back to the pages that planned it.
        EXPECT_FALSE(wizard->button(QWizard::BackButton)->isEnabled());
        wizard->next();
        ASSERT_EQ(wizard->currentId(), TStrictWizardForm::FinishPage);
        finish = wizard->FinishLog()->toPlainText();
        // Either a hidden or a disabled Back button will do here.
        EXPECT_FALSE(wizard->button(QWizard::BackButton)->isVisible() &&
                     wizard->button(QWizard::BackButton)->isEnabled());
        const QImage image = wizard->grab().toImage();
        image.save(ScreenshotPath(QStringLiteral("StrictWizard.6.Finish")));
        // The header strip is drawn on the base colour, the page below on the window colour.
        EXPECT_EQ(QColor(image.pixel(image.width() / 2, 3)), wizard->palette().color(QPalette::Base));
        EXPECT_EQ(QColor(image.pixel(3, image.height() - 3)), wizard->palette().color(QPalette::Window));
        // Closes the wizard, which lets the Trigger call below return.
        wizard->button(QWizard::FinishButton)->click();
    });
    Trigger("acConvertToStrict");
    // Shows that the wizard opened and the step ran; without it the variables below would hold
    // only their initial values.
    EXPECT_EQ(script.StepsLeft(), 0);

    // Sorted because the set of tables matters here, not the order in which the page lists them.
    scope.sort();
    EXPECT_EQ(scope, (QStringList{"items", "measures", "notes"}));
    EXPECT_TRUE(analysis.contains(QStringLiteral("  2 row(s), and every column has a type that fits.")));
    EXPECT_TRUE(analysis.contains(QStringLiteral("Done.")));
    // The cells are the name, the declared type, the STRICT type, three counts and the reason. In
    // the rows below, the first count is of refused values and the last of damaged ones.
    EXPECT_EQ(itemsRow, (QStringList{"price", "float", "REAL", "0", "0", "0", ""}));
    EXPECT_EQ(bodyRow, (QStringList{"body", "TEXT", "TEXT", "1", "0", "0", "Rows refused - cannot convert"}));
    EXPECT_EQ(measuresRow, (QStringList{"n", "INT", "REAL", "0", "0", "1", "Numbers too large for REAL"}));
    EXPECT_EQ(notesReason, QStringLiteral("body holds 1 value(s) that TEXT would refuse."));
    // The table left alone is notes, and the damaged value is the one number in measures.
    EXPECT_TRUE(summary.startsWith(QStringLiteral("-- 1 table(s) will be left alone; see the previous page for why.\n"
                                                  "-- 1 value(s) will be damaged")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("\n-- items\n")));
    EXPECT_FALSE(summary.contains(QStringLiteral("\n-- notes\n")));
    EXPECT_FALSE(convertedBeforeAccepting);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Some values would be damaged.")));
    EXPECT_TRUE(finish.startsWith(QStringLiteral("2 table(s) converted.\n\nConverting items...\n  done.")))
        << finish.toStdString();

    // The outcome is read from the database itself, not from what the wizard says. The inner
    // select sorts by name to give the joined text a fixed order.
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral(
                  "select group_concat(name || '=' || strict) from (select name, strict from pragma_table_list "
                  "where schema = 'main' and name in ('items', 'notes', 'measures') order by name)")),
              QStringLiteral("items=1,measures=1,notes=0"));
    // SQLite has no ALTER TABLE that makes a table STRICT, so items was built anew. An index goes
    // when its table is dropped, so finding both names shows that items_name was created again and
    // the view kept.
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from sqlite_master where name in "
                                                        "('items_name', 'cheap')")),
              QStringLiteral("2"));
    // The schema model was read again: the tree knows the tables are STRICT now.
    auto *items = static_cast<TSQLiteTableInfo *>(
        FModel->MetadataList()->CurrentMetadata()->FindTable(QStringLiteral("main"), QStringLiteral("items")));
    ASSERT_NE(items, nullptr);
    EXPECT_TRUE(items->Strict());
}

TEST_F(TStrictWizardTest, NothingConvertibleKeepsTheMappingPage)
{
    // An ordinary SQLite table accepts NULL in a composite primary key, but a STRICT one does not.
    // The row (null, 1) therefore cannot be copied, whatever types are chosen for the columns.
    const QString file =
        MakeFile(QStringLiteral("stuck.db"), QStringLiteral("create table pairs(a text, b, primary key (a, b));"
                                                            "insert into pairs values (null, 1);"));
    OpenWindow();
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    SelectTables({"pairs"});
    QStringList messages;
    int page = -1;
    bool cancelled = false;
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        auto *wizard = qobject_cast<TStrictWizardForm *>(&ADialog);
        ASSERT_NE(wizard, nullptr);
        wizard->next();
        wizard->next();
        WaitIdle(*wizard);
        wizard->next();
        // Next on the mapping page brings up the message, and the page must stay, so that the
        // reasons can still be read.
        MessageAnswers::AnswerEach([&] { wizard->next(); }, messages);
        page = wizard->currentId();
        // With no work running, cancelling closes the wizard straight away.
        wizard->reject();
        cancelled = !wizard->isVisible();
    });
    Trigger("acConvertToStrict");
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(page, int(TStrictWizardForm::MappingPage));
    EXPECT_EQ(messages, QStringList{"None of the selected tables can be converted. See the reasons above."});
    EXPECT_TRUE(cancelled);
}

// Inside an open transaction with foreign keys on no table can be rebuilt,
// and a referenced one says why in particular; once committed, a rebuild
// that fails is rolled back and the other tables still convert.
TEST_F(TStrictWizardTest, AFailedRebuildLeavesItsTableAsItWas)
{
    // The untyped column of dup holds the integer 1 and the text '1', which its unique index takes
    // as different values. parent is referenced by child, while fine has no ties to other tables.
    const QString file =
        MakeFile(QStringLiteral("fail.db"),
                 QStringLiteral("create table dup(u unique); insert into dup values (1), ('1');"
                                "create table fine(a text); insert into fine values ('x');"
                                "create table parent(id integer primary key); insert into parent values (1);"
                                "create table child(p references parent(id)); insert into child values (1);"));
    OpenWindow();
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    database->Execute(QStringLiteral("pragma foreign_keys = on"));
    database->Execute(QStringLiteral("begin"));
    SelectTables({"dup", "fine", "parent"});
    QString parentReason;
    QString fineReason;
    QString finish;
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        auto *wizard = qobject_cast<TStrictWizardForm *>(&ADialog);
        ASSERT_NE(wizard, nullptr);
        wizard->next();
        wizard->next();
        WaitIdle(*wizard);
        wizard->next();
        parentReason = MappingRow(*wizard, QStringLiteral("parent"))->text(6);
        fineReason = MappingRow(*wizard, QStringLiteral("fine"))->text(6);
        wizard->reject();
    });
    Trigger("acConvertToStrict");
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(parentReason, QStringLiteral("Other tables reference this one, and foreign keys cannot be turned off "
                                           "while a transaction is open. Commit or roll it back, then convert."));
    EXPECT_EQ(fineReason, QStringLiteral("Foreign keys are on and cannot be turned off for the rebuild while a "
                                         "transaction is open. Commit or roll it back, then convert."));
    // A commit needs an open transaction, so this also relies on the cancelled wizard having left
    // the test's transaction alone.
    database->Execute(QStringLiteral("commit"));

    SelectTables({"dup", "fine"});
    // The first step has been used up, so this one serves the second opening of the wizard.
    script.Then([&](QWidget &ADialog) {
        auto *wizard = qobject_cast<TStrictWizardForm *>(&ADialog);
        ASSERT_NE(wizard, nullptr);
        wizard->next();
        wizard->next();
        WaitIdle(*wizard);
        wizard->next();
        // 1 and '1' are one value once the column is INTEGER: the copy breaks the unique index.
        MappingRow(*wizard, QStringLiteral("dup"), QStringLiteral("u"))->setText(2, QStringLiteral("INTEGER"));
        wizard->next();
        // Converts without touching the damage box: the clash between the two values is not
        // counted as damage and comes to light only when the rows are copied.
        wizard->next();
        WaitIdle(*wizard);
        wizard->next();
        finish = wizard->FinishLog()->toPlainText();
        wizard->button(QWizard::FinishButton)->click();
    });
    Trigger("acConvertToStrict");
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_TRUE(finish.startsWith(QStringLiteral("1 table(s) converted.\n1 table(s) failed and were left as they "
                                                 "were.\n")))
        << finish.toStdString();
    // What follows the colon is not compared, only that the failure is reported for the table.
    EXPECT_TRUE(finish.contains(QStringLiteral("  failed, and the table was left as it was: ")));
    // The failure of dup must not keep fine from being converted.
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral(
                  "select group_concat(name || '=' || strict) from (select name, strict from pragma_table_list "
                  "where schema = 'main' and name in ('dup', 'fine') order by name)")),
              QStringLiteral("dup=0,fine=1"));
    // Both rows are still there with their first types; had the copy been kept, '1' would have
    // become an integer.
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select group_concat(typeof(u)) from dup")),
              QStringLiteral("integer,text"));
    // Foreign keys are off only for the rebuild and must be on again afterwards, even when one
    // table has failed.
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("pragma foreign_keys")), QStringLiteral("1"));
}

// Fault pinned: a message shown while the analysis ran, or from inside one of
// its statements, did not answer the press: the statement's busy state kept
// the press or the closing back, so the message stayed and was answered twice.
TEST_F(TStrictWizardTest, CancelWhileBusyOnlyExplains)
{
    // The 2000 rows give the analysis work to do. The second half of the test needs the progress
    // handler to be called while one of its statements runs.
    const QString file = MakeFile(
        QStringLiteral("busy.db"),
        QStringLiteral("create table t(a text); insert into t with recursive n(i) as (select 1 union all select "
                       "i + 1 from n where i < 2000) select i from n;"));
    OpenWindow();
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    SelectTables({"t"});
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    QStringList messages;
    bool busyAtCancel = false;
    bool escapeInStatement = false;
    bool openAfterCancel = false;
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        auto *wizard = qobject_cast<TStrictWizardForm *>(&ADialog);
        ASSERT_NE(wizard, nullptr);
        wizard->next();
        wizard->next();
        // Read before the event loop has run again: the wizard counts as busy from the moment the
        // analysis is due, not just from its first statement.
        busyAtCancel = wizard->Busy();
        // Escape while the analysis waits to start: it runs under the message.
        MessageAnswers::AnswerEach([&] { QTest::keyClick(wizard, Qt::Key_Escape); }, messages);
        WaitIdle(*wizard);

        // Escape while a statement of the analysis runs: the message comes
        // from inside the statement's pump.
        wizard->back();
        // The handler already in place is kept, called from the test's own one and put back
        // afterwards, so the program's reaction to progress goes on as usual.
        const auto previous = database->OnProgress();
        database->SetOnProgress([&](TDLSQLiteDatabase *ASender, bool &AContinue) {
            // Acts once, and only while the wizard itself is the active modal window, not while a
            // message is open over it.
            if (!escapeInStatement && wizard->Busy() && QApplication::activeModalWidget() == wizard) {
                // Set before reject(), because the message it shows runs an event loop in which
                // this handler may be called again.
                escapeInStatement = true;
                // What Escape does: the program lets it past the busy filter.
                wizard->reject();
            }
            if (previous) {
                previous(ASender, AContinue);
            }
        });
        MessageAnswers::AnswerEach(
            [&] {
                // Going back and forward again starts a second analysis, this time with the
                // handler in place.
                wizard->next();
                WaitIdle(*wizard);
            },
            messages);
        // The handler refers to local variables of this step, so it must be gone before the step
        // ends.
        database->SetOnProgress(previous);
        // Read before the reject() below, which closes the wizard now that it is idle.
        openAfterCancel = wizard->isVisible();
        wizard->reject();
    });
    Trigger("acConvertToStrict");
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_TRUE(busyAtCancel);
    // Without this check the second half could pass with no statement ever interrupted.
    EXPECT_TRUE(escapeInStatement);
    EXPECT_TRUE(openAfterCancel);
    // One message for each of the two presses.
    EXPECT_EQ(messages,
              QStringList(2, QStringLiteral("The conversion cannot be stopped part way. Wait for it to finish.")));
}
