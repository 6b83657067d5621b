// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.DbPropertiesViewModel.h"

#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "dataset/Fields.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"
#include "system/Korrin.System.Services.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/objecteditor/ObjectEditorStartup.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QStringList Rows(TDataSet &ADataSet, const QStringList &AFields)
{
    QStringList rows;
    const int recNo = ADataSet.RecNo();
    for (ADataSet.First(); !ADataSet.Eof(); ADataSet.Next()) {
        QStringList values;
        for (const QString &field : AFields) {
            values << ADataSet.FieldByName(field)->AsString();
        }
        rows << values.join(u'|');
    }
    if (recNo > 0) {
        ADataSet.SetRecNo(recNo);
    }
    return rows;
}

// The value column of the row of that pragma, "" when there is none.
QString ValueOf(TDataSet &ADataSet, const QString &AName)
{
    for (const QString &row : Rows(ADataSet, {QStringLiteral("Name"), QStringLiteral("Value")})) {
        if (row.section(u'|', 0, 0) == AName) {
            // Takes everything after the first bar, so a value that contains bars itself stays
            // whole: "name|x|y" gives "x|y".
            return row.section(u'|', 1);
        }
    }
    return {};
}

// The view model does part of its work in queued calls, so a test has to let them run before it
// looks at the data sets.
void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Tests the view model against real connections. Open creates files and keeps them alive, Show
// hands one to the model and lets its queued work finish, SelectDatabase and Edit move the current
// rows as a user would, and Read asks the connection directly. Comparing Read with the data sets
// tells a pending edit from a written one.
class TDbPropertiesViewModelTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        DbPropertiesViewModel::RegisterViewModels();
        FDialogs.Register();
        // Values that can only be looked at go to this viewer. Recording them as "caption: text"
        // lets a test see what was shown without a window.
        FModel.SetTextViewer([this](const QString &ACaption, const QString &AText) {
            FViewed << ACaption + QStringLiteral(": ") + AText;
        });
    }
    void TearDown() override
    {
        // The model lets go of the metadata first and finishes its queued work while the
        // connections still exist. The registrations made in SetUp are shared beyond this object,
        // so they are cleared for the next test.
        FModel.SetMetadata(nullptr);
        Pump();
        ObjectViewModels::ClearObjectViewModels();
        ClearServiceFactories();
    }
    // A connection to a new file that ASQL filled; its schema model is shown by the view model.
    TDLSQLiteMetadata *Open(const QString &AName, const QString &ASQL)
    {
        // The vectors own the objects through pointers, so what was returned earlier stays valid
        // when a later Open makes them grow. The order of the calls gives the index that Read
        // expects. The model does not see the file until Show is called.
        auto &database = FDatabases.emplace_back(std::make_unique<TDLSQLiteDatabaseExt>());
        database->SetFileName(FFolder.FilePath(AName));
        database->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        if (!ASQL.isEmpty()) {
            database->Execute(ASQL);
        }
        auto &metadata = FMetadata.emplace_back(std::make_unique<TDLSQLiteMetadata>());
        metadata->SetDatabase(database.get());
        return metadata.get();
    }
    void Show(TDLSQLiteMetadata *AMetadata)
    {
        FModel.SetMetadata(AMetadata);
        Pump();
        // The second round handles what the first round's handlers have queued in turn.
        Pump();
    }
    void SelectDatabase(const QString &AName)
    {
        TDataSet &list = *FModel.DbDataSet();
        for (list.First(); !list.Eof(); list.Next()) {
            if (list.FieldByName(QStringLiteral("Database"))->AsString() == AName) {
                Pump();
                return;
            }
        }
        FAIL() << "no database row " << AName.toStdString();
    }
    // Edits the pragma's row in its grid through the scripted input dialog.
    void Edit(const QString &AName, const QString &AValue)
    {
        const bool library = !Rows(*FModel.DbPropertiesDataSet(), {QStringLiteral("Name")}).contains(AName);
        TDataSet &grid = library ? *FModel.LibPropertiesDataSet() : *FModel.DbPropertiesDataSet();
        for (grid.First(); !grid.Eof(); grid.Next()) {
            if (grid.FieldByName(QStringLiteral("Name"))->AsString() == AName) {
                break;
            }
        }
        ASSERT_FALSE(grid.Eof()) << AName.toStdString();
        // Queued before the edit call, which asks for the value at once. The edit works on the
        // grid's current row, which the loop above has just set.
        FDialogs.AnswerText(AValue);
        library ? FModel.EditLibProperties() : FModel.EditDbProperties();
    }
    // Goes past the model to the connection, so it shows what has really been written. AIndex
    // counts the calls of Open from 0.
    QString Read(int AIndex, const QString &ASQL) { return FDatabases.at(std::size_t(AIndex))->QuerySingleValue(ASQL); }

    // Destruction runs from the bottom up: the model goes before the metadata, the metadata before
    // the connections, and the folder last, when no connection has its files open any more.
    TempFolder FFolder;
    TScriptedDialogs FDialogs;
    std::vector<std::unique_ptr<TDLSQLiteDatabaseExt>> FDatabases;
    std::vector<std::unique_ptr<TDLSQLiteMetadata>> FMetadata;
    TTessalyDbPropertiesViewModel FModel;
    QStringList FViewed;
};

} // namespace

TEST_P(TDbPropertiesViewModelTest, ListsEachDatabaseWithItsStatusFileSizeAndObjectCounts)
{
    const QString other = FFolder.FilePath(QStringLiteral("other.db"));
    Open(QStringLiteral("other.db"), QStringLiteral("create table o(x)"));
    // Closed here because the file is only needed on disk; the second connection attaches it under
    // an alias.
    FDatabases.back()->Close();
    TDLSQLiteMetadata *shop =
        Open(QStringLiteral("shop.db"),
             QStringLiteral("create table a(x); create table b(y); create view v as select x from a;"
                            "create index ia on a(x); create trigger t after insert on a begin "
                            "select 1; end; create temp table scratch(z);"));
    // An alias that needs quoting both ways: the counts still come from its own schema table.
    FDatabases.back()->Execute(QStringLiteral("attach database '") + other + QStringLiteral("' as \"we\"\"ird]x\""));
    Show(shop);

    const QStringList rows =
        Rows(*FModel.DbDataSet(), {"Database", "Status", "FileName", "Tables", "Views", "Indexes", "Triggers"});
    const QString shopFile = FFolder.FilePath(QStringLiteral("shop.db"));
    // The temporary table scratch counts for temp and not for main, which keeps its two tables.
    // temp has no file, hence the empty field between two bars.
    EXPECT_EQ(rows, (QStringList{"main|Connected (read-write)|" + shopFile + "|2|1|1|1",
                                 "temp|Connected (read-write)||1|0|0|0",
                                 "we\"ird]x|Connected (read-write)|" + other + "|1|0|0|0"}));
    const QStringList sizes = Rows(*FModel.DbDataSet(), {"FileSize"});
    EXPECT_EQ(sizes.at(0).toLongLong(), QFileInfo(shopFile).size());
    EXPECT_GT(sizes.at(0).toLongLong(), 0);
    EXPECT_EQ(sizes.at(1), QStringLiteral("0"));
    EXPECT_EQ(FModel.DbDataSet()->FieldByName(QStringLiteral("FileName"))->DisplayLabel(), QStringLiteral("File Name"));

    FModel.SetMetadata(nullptr);
    Pump();
    // Without metadata the data sets stay usable but empty, and the commands that depend on a
    // schema are off.
    EXPECT_EQ(FModel.DbDataSet()->RecordCount(), 0);
    EXPECT_EQ(FModel.DbPropertiesDataSet()->RecordCount(), 0);
    EXPECT_EQ(FModel.LibPropertiesDataSet()->RecordCount(), 0);
    EXPECT_FALSE(FModel.CanIncrementalVacuum());
    EXPECT_FALSE(FModel.CanCheckpoint());
}

TEST_P(TDbPropertiesViewModelTest, ThePragmasSplitIntoTheSelectedDatabasesAndTheConnections)
{
    const QString other = FFolder.FilePath(QStringLiteral("other.db"));
    Open(QStringLiteral("other.db"), QStringLiteral("pragma user_version = 7; pragma journal_mode = wal"));
    FDatabases.back()->Close();
    TDLSQLiteMetadata *shop =
        Open(QStringLiteral("shop.db"), QStringLiteral("pragma auto_vacuum = incremental; create table a(x); vacuum"));
    FDatabases.back()->Execute(QStringLiteral("attach database '") + other + QStringLiteral("' as other"));
    Show(shop);

    EXPECT_EQ(FModel.DbPropertiesDataSet()->RecordCount() + FModel.LibPropertiesDataSet()->RecordCount(), 42);
    EXPECT_EQ(FModel.DbPropertiesDataSet()->RecordCount(), 15);
    EXPECT_EQ(ValueOf(*FModel.DbPropertiesDataSet(), "auto_vacuum"), QStringLiteral("incremental"));
    EXPECT_EQ(ValueOf(*FModel.DbPropertiesDataSet(), "user_version"), QStringLiteral("0"));
    EXPECT_FALSE(ValueOf(*FModel.LibPropertiesDataSet(), "compile_options").isEmpty());
    EXPECT_TRUE(FModel.CanIncrementalVacuum());
    EXPECT_FALSE(FModel.CanCheckpoint());
    EXPECT_EQ(FModel.PragmaStatement(QStringLiteral("freelist_count")), QStringLiteral("pragma [main].freelist_count"));

    SelectDatabase(QStringLiteral("other"));
    // Both values are stored in the file, so they outlast the connection that set them and differ
    // from those of main.
    EXPECT_EQ(ValueOf(*FModel.DbPropertiesDataSet(), "user_version"), QStringLiteral("7"));
    EXPECT_EQ(ValueOf(*FModel.DbPropertiesDataSet(), "journal_mode"), QStringLiteral("wal"));
    EXPECT_FALSE(FModel.CanIncrementalVacuum());
    EXPECT_TRUE(FModel.CanCheckpoint());
    EXPECT_EQ(FModel.SelectedDatabase(), QStringLiteral("other"));
}

TEST_P(TDbPropertiesViewModelTest, ApplyWritesThePendingEditsAndCancelDropsThem)
{
    Show(Open(QStringLiteral("shop.db"), QStringLiteral("create table a(x)")));
    Edit(QStringLiteral("user_version"), QStringLiteral("42"));
    Edit(QStringLiteral("foreign_keys"), QStringLiteral("on"));
    EXPECT_TRUE(FModel.Modified());
    EXPECT_EQ(ValueOf(*FModel.DbPropertiesDataSet(), "user_version"), QStringLiteral("42"));
    // Nothing is written before Apply.
    EXPECT_EQ(Read(0, QStringLiteral("pragma user_version")), QStringLiteral("0"));
    EXPECT_EQ(FDialogs.Questions().at(0).Caption, QStringLiteral("Modify user_version"));
    // foreign_keys offers its two values to choose from, while user_version asks for text.
    EXPECT_EQ(FDialogs.Questions().at(1).Items, (QStringList{"off", "on"}));

    FModel.Apply();
    EXPECT_FALSE(FModel.Modified());
    EXPECT_EQ(Read(0, QStringLiteral("pragma user_version")), QStringLiteral("42"));
    // The grid shows off and on, but the connection reports the setting as a number.
    EXPECT_EQ(Read(0, QStringLiteral("pragma foreign_keys")), QStringLiteral("1"));
    EXPECT_EQ(Rows(*FModel.DbPropertiesDataSet(), {"Modified"}).count(QStringLiteral("True")), 0);

    Edit(QStringLiteral("user_version"), QStringLiteral("5"));
    FModel.Cancel();
    EXPECT_FALSE(FModel.Modified());
    // The 5 was not written, and the row below shows the stored 42 again.
    EXPECT_EQ(Read(0, QStringLiteral("pragma user_version")), QStringLiteral("42"));
    EXPECT_EQ(ValueOf(*FModel.DbPropertiesDataSet(), "user_version"), QStringLiteral("42"));

    // The value the row holds already changes nothing.
    Edit(QStringLiteral("user_version"), QStringLiteral("42"));
    EXPECT_FALSE(FModel.Modified());
}

TEST_P(TDbPropertiesViewModelTest, SchemaVersionAndWritableSchemaAreShownNeverEdited)
{
    Show(Open(QStringLiteral("shop.db"), QStringLiteral("create table a(x)")));
    const QString version = Read(0, QStringLiteral("pragma schema_version"));
    for (const QString &name : {QStringLiteral("schema_version"), QStringLiteral("writable_schema"),
                                QStringLiteral("freelist_count"), QStringLiteral("collation_list")}) {
        SCOPED_TRACE(name.toStdString());
        TDataSet &grid = *FModel.DbPropertiesDataSet();
        for (grid.First(); grid.FieldByName(QStringLiteral("Name"))->AsString() != name; grid.Next()) {
        }
        FModel.EditDbProperties();
    }
    EXPECT_TRUE(FDialogs.Questions().isEmpty());
    EXPECT_FALSE(FModel.Modified());
    ASSERT_EQ(FViewed.size(), 4);
    EXPECT_EQ(FViewed.at(0), QStringLiteral("schema_version: ") + version);
    EXPECT_EQ(FViewed.at(1), QStringLiteral("writable_schema: off"));
    // A list pragma shows one entry a line.
    EXPECT_TRUE(FViewed.at(3).contains(u'\n'));
    // The entries are separated by line breaks alone, with no comma left over from a list on one
    // line.
    EXPECT_FALSE(FViewed.at(3).contains(QStringLiteral(", ")));
    EXPECT_EQ(Read(0, QStringLiteral("pragma schema_version")), version);
}

TEST_P(TDbPropertiesViewModelTest, AValueIsWrittenAsItsOwnTypeNeverAsTheTextTyped)
{
    Show(Open(QStringLiteral("shop.db"), QStringLiteral("create table a(x)")));
    Edit(QStringLiteral("user_version"), QStringLiteral("1; drop table a"));
    // The text is not a number, so Apply throws before anything is written. Table a is still
    // there, which shows that the text did not reach the library as SQL.
    EXPECT_THROW(FModel.Apply(), std::exception);
    EXPECT_EQ(Read(0, QStringLiteral("select count(*) from sqlite_master where name = 'a'")), QStringLiteral("1"));
    // The failed edit stays pending.
    EXPECT_TRUE(FModel.Modified());
    EXPECT_EQ(ValueOf(*FModel.DbPropertiesDataSet(), "user_version"), QStringLiteral("1; drop table a"));
    FModel.Cancel();
    EXPECT_FALSE(FModel.Modified());
}

// Regression: selecting another database row dropped the pending values while
// Modified stayed set, and Apply then wrote nothing.
TEST_P(TDbPropertiesViewModelTest, EditsSurviveAnotherRowAndAreWrittenToTheDatabaseTheyWereMadeFor)
{
    const QString other = FFolder.FilePath(QStringLiteral("other.db"));
    Open(QStringLiteral("other.db"), QString());
    FDatabases.back()->Close();
    TDLSQLiteMetadata *shop = Open(QStringLiteral("shop.db"), QString());
    FDatabases.back()->Execute(QStringLiteral("attach database '") + other + QStringLiteral("' as other"));
    Show(shop);
    Edit(QStringLiteral("user_version"), QStringLiteral("9"));

    SelectDatabase(QStringLiteral("other"));
    EXPECT_TRUE(FModel.Modified());
    EXPECT_EQ(ValueOf(*FModel.DbPropertiesDataSet(), "user_version"), QStringLiteral("0"));
    // Refreshing rebuilds the lists while the edit belongs to a database that is not selected, the
    // case in which it could most easily be lost.
    FModel.Refresh();
    SelectDatabase(QStringLiteral("main"));
    EXPECT_EQ(ValueOf(*FModel.DbPropertiesDataSet(), "user_version"), QStringLiteral("9"));

    SelectDatabase(QStringLiteral("other"));
    // Applied while other is selected, so the 9 reaches main only if each edit remembers its own
    // schema.
    FModel.Apply();
    EXPECT_FALSE(FModel.Modified());
    // Index 1 is shop.db, the second file opened. Its connection reaches both schemas, so one
    // connection can show where the value went.
    EXPECT_EQ(Read(1, QStringLiteral("pragma main.user_version")), QStringLiteral("9"));
    EXPECT_EQ(Read(1, QStringLiteral("pragma other.user_version")), QStringLiteral("0"));
}

TEST_P(TDbPropertiesViewModelTest, AnotherCurrentDatabaseAsksAboutThePendingEdits)
{
    struct TCase {
        int Answer;
        const char *Written;
    };
    // Answer 0 writes the edit to the first database, which then reads 3. Answer 1 drops it, and
    // the version stays 0.
    for (const TCase &test : {TCase{0, "3"}, TCase{1, "0"}}) {
        SCOPED_TRACE(test.Answer);
        // Both passes share one folder and one model, so the answer is made part of the file name:
        // first0.db, then first1.db.
        TDLSQLiteMetadata *first = Open(QStringLiteral("first%1.db").arg(test.Answer), QString());
        TDLSQLiteMetadata *second = Open(QStringLiteral("second%1.db").arg(test.Answer), QString());
        // Each pass adds two connections, so the first of the pair is at index 0 in the first pass
        // and at index 2 in the second.
        const int firstIndex = int(FDatabases.size()) - 2;
        Show(first);
        Edit(QStringLiteral("user_version"), QStringLiteral("3"));
        // Queued before Show, because the question comes up while the model changes over to the
        // other metadata.
        FDialogs.AnswerOption(test.Answer);
        Show(second);
        EXPECT_EQ(FDialogs.Questions().last().Kind, TScriptedDialogs::TKind::dkOption);
        EXPECT_FALSE(FModel.Modified());
        EXPECT_EQ(Read(firstIndex, QStringLiteral("pragma user_version")), QString::fromLatin1(test.Written));
        EXPECT_EQ(ValueOf(*FModel.DbPropertiesDataSet(), "user_version"), QStringLiteral("0"));
    }
}

TEST_P(TDbPropertiesViewModelTest, RoutinesAreListedOnceTheirPageWasOpened)
{
    Show(Open(QStringLiteral("shop.db"), QString()));
    // Listing the routines is put off until RefreshRoutines asks for it; showing the database does
    // not open this data set.
    EXPECT_FALSE(FModel.FunctionsDataSet()->Active());
    FModel.RefreshRoutines();
    const QStringList functions = Rows(*FModel.FunctionsDataSet(), {"Kind", "Name"});
    EXPECT_TRUE(functions.contains(QStringLiteral("Scalar|abs")));
    EXPECT_TRUE(functions.contains(QStringLiteral("Window|count"))) << functions.join(u' ').toStdString();
    // Grouped by kind: every scalar function comes before the first window function.
    EXPECT_LT(functions.lastIndexOf(QRegularExpression(QStringLiteral("^Scalar\\|.*"))),
              functions.indexOf(QRegularExpression(QStringLiteral("^Window\\|.*"))));
    const QStringList collations = Rows(*FModel.CollationsDataSet(), {"Name"});
    EXPECT_TRUE(collations.contains(QStringLiteral("NOCASE"), Qt::CaseInsensitive));
    EXPECT_EQ(FModel.FunctionsDataSet()->FieldByName(QStringLiteral("Kind"))->DisplayLabel(), QStringLiteral("Type"));

    FModel.SetMetadata(nullptr);
    Pump();
    EXPECT_EQ(FModel.FunctionsDataSet()->RecordCount(), 0);
    // The fields and their settings outlive the rows: Encoding stays hidden and Name visible after
    // the list has been emptied.
    EXPECT_FALSE(FModel.FunctionsDataSet()->FieldByName(QStringLiteral("Encoding"))->Visible());
    EXPECT_TRUE(FModel.FunctionsDataSet()->FieldByName(QStringLiteral("Name"))->Visible());
}

TEST_P(TDbPropertiesViewModelTest, OnlyAChangedSchemaVersionRebuildsTheListAfterSQL)
{
    TDLSQLiteMetadata *shop = Open(QStringLiteral("shop.db"), QString());
    Show(shop);
    // Counts the rows the data set has converted so far. An unchanged number after the statement
    // shows that the list was not rebuilt, which the same row count would not.
    const qint64 converted = FModel.DbDataSet()->RowsConverted();
    // The text contains the letters of attach but changes no schema, so looking for the word in
    // the SQL would rebuild the list for nothing.
    FModel.AfterExecuteSQL(FDatabases.back().get(), QStringLiteral("select attachment from mail"));
    Pump();
    EXPECT_EQ(FModel.DbDataSet()->RowsConverted(), converted);

    Open(QStringLiteral("other.db"), QString());
    FDatabases.back()->Close();
    const QString attach =
        QStringLiteral("attach database '") + FFolder.FilePath(QStringLiteral("other.db")) + QStringLiteral("' as o");
    // The statement has to run first: AfterExecuteSQL is only told about it and does not execute
    // it. The list then has main and o.
    FDatabases.front()->Execute(attach);
    FModel.AfterExecuteSQL(FDatabases.front().get(), attach);
    Pump();
    EXPECT_EQ(FModel.DbDataSet()->RecordCount(), 2);
}

// Names the fixture and not its tests, so the test defined below it runs for each library too.
INSTANTIATE_SQLITE_LIBRARY_TEST(TDbPropertiesViewModelTest);

TEST_P(TDbPropertiesViewModelTest, TheCommandsWorkOnTheSelectedSchemaAndOnlyWhenEnabled)
{
    const QString other = FFolder.FilePath(QStringLiteral("other.db"));
    Open(QStringLiteral("other.db"),
         QStringLiteral("create table o(x); create index io on o(x); insert into o values(1)"));
    FDatabases.back()->Close();
    TDLSQLiteMetadata *shop =
        Open(QStringLiteral("shop.db"), QStringLiteral("create table a(x); create index ia on a(x)"));
    FDatabases.back()->Execute(QStringLiteral("attach database '") + other + QStringLiteral("' as other"));
    Show(shop);
    SelectDatabase(QStringLiteral("other"));

    FDialogs.AnswerOption(0);
    FModel.Analyze();
    ASSERT_EQ(FDialogs.Questions().size(), 1);
    // The blank after the name makes sure that the whole name is other and not just the start of a
    // longer one.
    EXPECT_TRUE(FDialogs.Questions().at(0).Prompt.contains(QStringLiteral("Query plans for other ")));
    EXPECT_EQ(Read(1, QStringLiteral("select count(*) from other.sqlite_master where name = 'sqlite_stat1'")),
              QStringLiteral("1"));
    EXPECT_EQ(Read(1, QStringLiteral("select count(*) from main.sqlite_master where name = 'sqlite_stat1'")),
              QStringLiteral("0"));

    // Neither incremental auto-vacuum nor a write-ahead log: nothing runs, nothing is said.
    ASSERT_FALSE(FModel.CanIncrementalVacuum());
    ASSERT_FALSE(FModel.CanCheckpoint());
    FModel.IncrementalVacuum();
    FModel.CheckpointFull();
    // Still the one question from Analyze: a disabled command returns without a message even when
    // it is called directly.
    EXPECT_EQ(FDialogs.Questions().size(), 1);

    FModel.SetMetadata(nullptr);
    Pump();
    FModel.Analyze();
    // Without metadata, Analyze does nothing either, although it is otherwise enabled for every
    // schema used here.
    EXPECT_EQ(FDialogs.Questions().size(), 1);
}
