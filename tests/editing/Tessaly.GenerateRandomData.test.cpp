// SPDX-License-Identifier: GPL-3.0-or-later
// Random rows into real SQLite tables: values by declared type into a table
// with NOT NULL, UNIQUE, CHECK and a default, progress every 100 rows,
// random keys retried past duplicates, a table with nothing to fill, Cancel
// rolling the rows back, a user's open transaction, rows and commits that end
// the transaction, and the form with its reports.
#include "editing/Tessaly.GenerateRandomData.h"

#include "support/PixelSamples.h"
#include "support/QtPrinters.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/Screenshots.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.ProgressBar.h"
#include "ui/dialogs/ScriptedDialogs.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

// The main table has a name with a space and brackets, which works only when quoted, and a column
// for each rule the generator must meet: NOT NULL, a declared length, a CHECK range, UNIQUE, a
// BLOB, and a generated column that SQLite does not allow to be written.
class TGenerateRandomDataTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        // Without the library no database can be created; a failure here skips the test body.
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("random.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        FDatabase.Execute(QStringLiteral(
            "create table \"r [x]\"(id integer primary key, name text not null, note varchar(10),"
            " amount real check (amount >= 0 and amount < 10000), flag boolean, day date, code text unique,"
            " data blob, total as (amount * 2))"));
    }
    void TearDown() override
    {
        FDatabase.Close();
        TObjectEditorFixture::TearDown();
    }
    QString Value(const QString &ASQL) { return FDatabase.QuerySingleValue(ASQL); }

    TempFolder FFolder;
    TDLSQLiteDatabase FDatabase;
};

} // namespace

TEST_F(TGenerateRandomDataTest, FillsATableByItsDeclaredTypesAndConstraints)
{
    // The name is passed as quoted SQL, ready to be put into a statement, and not as the bare
    // table name.
    TRandomDataGenerator generator(FDatabase, QStringLiteral("\"r [x]\""));
    // Comes before Columns and Run, which work from what it finds out about the table.
    generator.Prepare();
    EXPECT_EQ(generator.Columns(), (QStringList{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("note"),
                                                QStringLiteral("amount"), QStringLiteral("flag"), QStringLiteral("day"),
                                                QStringLiteral("code"), QStringLiteral("data")}))
        << "a generated column is left alone";
    QList<int> reports;
    // The callback returns true to go on and false to cancel.
    const auto result = generator.Run(250, [&reports](int AGenerated, int) {
        reports.append(AGenerated);
        return true;
    });
    EXPECT_EQ(result.Generated, 250);
    EXPECT_FALSE(result.Cancelled);
    // A report comes after each hundred rows and once more at the end, so a count that is no
    // multiple of 100 still finishes at 250.
    EXPECT_EQ(reports, (QList<int>{100, 200, 250}));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from \"r [x]\"")), QStringLiteral("250"));
    // Each query counts the rows that meet a rule, so 250 means that none breaks it. Text without
    // a declared length gets 100 lowercase letters, varchar(10) gets 10, and a BLOB gets 10000
    // bytes. Amounts may be stored as integers too, and stay below the 10000 of the CHECK.
    const struct {
        const char *Check;
        const char *Expected;
    } checks[] = {
        {"select count(*) from \"r [x]\" where typeof(name) = 'text' and length(name) = 100 and name not glob "
         "'*[^a-z]*'",
         "250"},
        {"select count(*) from \"r [x]\" where length(note) = 10", "250"},
        {"select count(*) from \"r [x]\" where typeof(amount) in ('real', 'integer') and amount between 0 and 9999.99",
         "250"},
        {"select count(*) from \"r [x]\" where flag in (0, 1)", "250"},
        {"select count(*) from \"r [x]\" where date(day) is not null or julianday(day) is not null", "250"},
        {"select count(distinct code) from \"r [x]\"", "250"},
        {"select count(*) from \"r [x]\" where total = amount * 2", "250"},
        {"select count(*) from \"r [x]\" where typeof(data) = 'blob' and length(data) = 10000", "250"},
        {"select count(*) from \"r [x]\" where id between 0 and 999999", "250"},
    };
    for (const auto &check : checks) {
        SCOPED_TRACE(check.Check);
        EXPECT_EQ(Value(QString::fromUtf8(check.Check)), QString::fromLatin1(check.Expected));
    }
    EXPECT_FALSE(FDatabase.InTransaction()) << "the savepoint was released";
}

TEST_F(TGenerateRandomDataTest, RetriesRowsTheTableRefusesAndGivesUpWhenNoneGoesIn)
{
    // Keys from a range of ten: duplicates fail and are tried again until the
    // failures pass three times the target.
    FDatabase.Execute(QStringLiteral("create table k(id integer primary key check (id < 10))"));
    TRandomDataGenerator keys(FDatabase, QStringLiteral("k"));
    keys.Prepare();
    // A fixed seed makes the run repeatable.
    keys.Seed(7);
    const auto keyed = keys.Run(20);
    // At most ten distinct keys exist for a target of 20, so the run cannot succeed. The exact
    // number is left open, because the failures may run out before each key has come up.
    EXPECT_LE(keyed.Generated, 10);
    // Sixty failures are still allowed for 20 rows, and the 61st ends the run.
    EXPECT_EQ(keyed.Failures, 3 * 20 + 1);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from k")), QString::number(keyed.Generated));

    FDatabase.Execute(QStringLiteral("create table u(a text check (a = 'never'))"));
    TRandomDataGenerator none(FDatabase, QStringLiteral("u"));
    none.Prepare();
    const auto nothing = none.Run(1000);
    EXPECT_EQ(nothing.Generated, 0);
    // The limit of three times the target would allow 3000 failures here. The separate limit for a
    // run without a single row stops it much sooner.
    EXPECT_EQ(nothing.Failures, 100) << "a hundred failures with no row end the run";
}

TEST_F(TGenerateRandomDataTest, CancelRollsTheRowsBackAndAUsersTransactionKeepsThem)
{
    TRandomDataGenerator generator(FDatabase, QStringLiteral("\"r [x]\""));
    generator.Prepare();
    // The callback answers true at 100 and false at 200, so 200 rows are already in when the run
    // is cancelled and has to undo them.
    const auto cancelled = generator.Run(1000, [](int AGenerated, int) { return AGenerated < 200; });
    EXPECT_TRUE(cancelled.Cancelled);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from \"r [x]\"")), QStringLiteral("0"));
    EXPECT_FALSE(FDatabase.InTransaction());

    // From here on a transaction belongs to the user. The run may add to it but must neither
    // commit it nor end it, which the rollback below proves by taking all 30 rows away.
    FDatabase.Execute(QStringLiteral("begin"));
    // The same generator runs again after a cancelled run, without another Prepare.
    EXPECT_EQ(generator.Run(30).Generated, 30);
    EXPECT_TRUE(FDatabase.InTransaction()) << "the rows belong to the user's transaction";
    FDatabase.Execute(QStringLiteral("rollback"));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from \"r [x]\"")), QStringLiteral("0"));
}

TEST_F(TGenerateRandomDataTest, TheFormStartsOnlyForAPositiveCountAndReports)
{
    TfrmGenerateRandomData form(nullptr, FDatabase, QStringLiteral("\"r [x]\""));
    form.show();
    // Zero, text, a negative number and an empty field all keep Start disabled, so a run cannot
    // begin without a usable count.
    for (const char *text : {"0", "abc", "-3", ""}) {
        form.CountEdit()->SetText(QString::fromLatin1(text));
        EXPECT_FALSE(form.StartButton()->isEnabled()) << text;
    }
    form.CountEdit()->SetText(QStringLiteral("150"));
    EXPECT_TRUE(form.StartButton()->isEnabled());
    // The click returns when the run is over, so the results can be checked at once.
    form.StartButton()->click();
    EXPECT_TRUE(form.DataModified());
    EXPECT_TRUE(form.ProgressLabel()->text().startsWith(QStringLiteral("Generating... 150/150  Time: ")))
        << form.ProgressLabel()->text().toStdString();
    // The button has its resting caption back, and Close is enabled again.
    EXPECT_EQ(form.StartButton()->Caption(), QStringLiteral("Start"));
    EXPECT_TRUE(form.CloseButton()->isEnabled());
    const QImage shot = Screenshots::Save(form, QStringLiteral("GenerateRandomData"));
    // The full bar: its chunk covers the middle of the bar in a colour of its own.
    const QRect bar =
        PixelSamples::InImage(shot, *form.ProgressBar(), form,
                              QRect(4, 2, form.ProgressBar()->width() / 3, form.ProgressBar()->height() - 4));
    // A corner of the form serves as the plain background to compare the bar with.
    const QRect page = PixelSamples::InImage(shot, form, form, QRect(2, 2, 20, 10));
    EXPECT_GT(PixelSamples::Contrast(PixelSamples::Ground(shot, bar), PixelSamples::Ground(shot, page)), 1.2);

    // Cancel: a click that arrives while the rows go in stops and rolls them back.
    form.CountEdit()->SetText(QStringLiteral("100000"));
    // The queued click waits until StartClick handles events during its run. By then the button
    // stands for Cancel, so the click stops the run. The count of 100000 keeps the run going long
    // enough for the click to arrive.
    QMetaObject::invokeMethod(form.StartButton(), "click", Qt::QueuedConnection);
    form.StartClick(form.StartButton());
    EXPECT_EQ(form.ProgressLabel()->text(), QStringLiteral("Cancelled: the rows generated were rolled back."));
    // The 150 rows of the first run were committed and stay; the rollback covers the second run
    // alone.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from \"r [x]\"")), QStringLiteral("150"));
}

// Rows that rolled the transaction back were reported as generated, later rows
// committed one by one, and a failed COMMIT was swallowed with the transaction left open.
TEST_F(TGenerateRandomDataTest, ReportsWhatTheTableHoldsWhenTheTransactionEnds)
{
    FDatabase.Execute(QStringLiteral("pragma foreign_keys = on"));
    // Three ways to lose a transaction. In deferred, pid points into an empty parent, which SQLite
    // checks at COMMIT and not at the insert. In capped, the trigger rolls everything back at the
    // fourth row. In letters, a duplicate does so through its conflict clause. The table other
    // holds a row of the user's own.
    FDatabase.Execute(QStringLiteral(
        "create table parent(id integer primary key);"
        "create table deferred(id integer primary key, pid integer references parent(id) deferrable initially "
        "deferred);"
        "create table capped(id integer primary key, name text);"
        "create trigger cap before insert on capped when (select count(*) from capped) >= 3 "
        "begin select raise(rollback, 'capped at three'); end;"
        "create table letters(code varchar(1) unique on conflict rollback);"
        "create table other(x)"));
    // Generated is -1 where the count depends on chance: in letters the first duplicate may come
    // early or late, so the number is not checked.
    const struct {
        const char *Table;
        bool UserTransaction;
        int Generated;
        bool CommitFailed;
        const char *Error;
    } cases[] = {
        {"deferred", false, 50, true, "FOREIGN KEY constraint failed"},
        {"capped", false, 3, false, "capped at three"},
        {"capped", true, 3, false, "capped at three"},
        {"letters", false, -1, false, "UNIQUE constraint failed"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(std::string(item.Table) + (item.UserTransaction ? " in a user's transaction" : ""));
        if (item.UserTransaction) {
            FDatabase.Execute(QStringLiteral("begin"));
            // This row was there before the run, and it shows that a rollback from inside the run
            // takes the user's earlier work with it, which UserTransactionLost reports.
            FDatabase.Execute(QStringLiteral("insert into other values (1)"));
        }
        TRandomDataGenerator generator(FDatabase, QString::fromLatin1(item.Table));
        generator.Prepare();
        // 30 rows are enough for letters: with 26 lowercase letters a duplicate must come by the
        // 27th row. For capped, 50 is well past the three rows the trigger lets in.
        const auto result = generator.Run(item.Generated > 0 ? 50 : 30);
        EXPECT_TRUE(result.RolledBack);
        EXPECT_EQ(result.CommitFailed, item.CommitFailed);
        EXPECT_EQ(result.UserTransactionLost, item.UserTransaction);
        if (item.Generated >= 0) {
            EXPECT_EQ(result.Generated, item.Generated);
        }
        // Generated counts the inserts that went through, Kept those still in the table. After a
        // rollback the two differ, as 3 and 0 for capped.
        EXPECT_EQ(result.Kept, 0);
        EXPECT_TRUE(result.Error.contains(QLatin1String(item.Error))) << result.Error.toStdString();
        EXPECT_FALSE(FDatabase.InTransaction()) << "no transaction is left that cannot commit";
        // The rollback also destroyed the savepoint of the run, so the database's own list of
        // names must not go on showing it.
        EXPECT_TRUE(FDatabase.Savepoints().Names().isEmpty());
        EXPECT_EQ(Value(QStringLiteral("select count(*) from %1").arg(QLatin1String(item.Table))), QStringLiteral("0"));
        EXPECT_EQ(Value(QStringLiteral("select count(*) from other")), QStringLiteral("0"));
    }

    // Inside a user's transaction the release commits nothing: the rows wait for the user's COMMIT.
    FDatabase.Execute(QStringLiteral("begin"));
    TRandomDataGenerator inside(FDatabase, QStringLiteral("deferred"));
    inside.Prepare();
    // The same rows that failed at COMMIT above are kept here, because releasing a savepoint
    // inside an outer transaction does not check deferred foreign keys.
    const auto kept = inside.Run(20);
    EXPECT_FALSE(kept.RolledBack);
    EXPECT_EQ(kept.Kept, 20);
    EXPECT_TRUE(FDatabase.InTransaction());
    // A COMMIT would fail on the missing parents, so the test discards the rows.
    FDatabase.Execute(QStringLiteral("rollback"));
}

TEST_F(TGenerateRandomDataTest, TheFormReportsAShortfallAndARollBack)
{
    TScriptedDialogs dialogs;
    dialogs.Register();
    // A unique boolean has room for two rows, 0 and 1, whatever the target. The cap of three in
    // the other table rolls back on the fourth insert.
    FDatabase.Execute(
        QStringLiteral("create table two(flag boolean unique);"
                       "create table capped(id integer primary key);"
                       "create trigger cap before insert on capped when (select count(*) from capped) >= 3 "
                       "begin select raise(rollback, 'capped at three'); end"));
    TfrmGenerateRandomData shortfall(nullptr, FDatabase, QStringLiteral("two"));
    shortfall.show();
    shortfall.CountEdit()->SetText(QStringLiteral("10"));
    shortfall.StartButton()->click();
    EXPECT_TRUE(shortfall.DataModified());
    // 31 is three times the target of 10 plus one, the failure that ends the run. The last error
    // from SQLite is quoted as the reason.
    EXPECT_TRUE(shortfall.ProgressLabel()->text().startsWith(
        QStringLiteral("Generated 2 of 10 rows: the table refused 31 (UNIQUE constraint failed: two.flag).  Time: ")))
        << shortfall.ProgressLabel()->text().toStdString();
    EXPECT_EQ(Value(QStringLiteral("select count(*) from two")), QStringLiteral("2"));
    // The bar stops at the rows that went in and does not jump to the full 10.
    EXPECT_EQ(shortfall.ProgressBar()->Position(), 2);

    // A shortfall is reported in the label alone, while a rollback also raises an error dialog, so
    // an answer is queued for this form and none for the one before.
    dialogs.AnswerOption(0);
    TfrmGenerateRandomData rolledBack(nullptr, FDatabase, QStringLiteral("capped"));
    rolledBack.show();
    rolledBack.CountEdit()->SetText(QStringLiteral("10"));
    rolledBack.StartButton()->click();
    EXPECT_EQ(rolledBack.ProgressLabel()->text(),
              QStringLiteral("A row rolled the transaction back: none of the 3 rows generated is in the table."));
    ASSERT_EQ(dialogs.Questions().size(), 1);
    EXPECT_EQ(dialogs.Questions().first().Caption, QStringLiteral("Error"));
    EXPECT_TRUE(dialogs.Questions().first().Prompt.contains(QLatin1String("capped at three")));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from capped")), QStringLiteral("0"));
    EXPECT_EQ(rolledBack.ProgressBar()->Position(), 0) << "none kept";
}
