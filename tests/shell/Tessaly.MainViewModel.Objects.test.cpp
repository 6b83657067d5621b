// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/window/Tessaly.MainViewModel.h"

#include "ShellTestServices.h"

#include "shell/settings/Tessaly.Settings.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Tessaly.DbCache.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Services.h"
#include "system/Tessaly.Folders.h"
#include "ui/controls/Korrin.ClipObjects.h"
#include "ui/dialogs/ScriptedDialogs.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

// Stands in for the copy service: a paste reaches CopyObjects, which copies nothing and keeps its
// arguments for the test. Names are taken out as strings, while Target and Source stay plain
// pointers that a test compares with the databases it opened.
class TFakeCopyService : public IObjectCopyService {
public:
    void CopyObjects(TDLSQLiteDatabase *ATarget, TDLSQLiteMetadata *ASource, const QList<TMetadataBaseItem *> &AObjects,
                     const TOptions &AOptions) override
    {
        // Calls adds up over the whole test, whereas the other fields describe the latest call
        // alone. An unchanged count therefore proves that a refused paste did not get this far,
        // which the kept arguments could not show.
        ++Calls;
        Target = ATarget;
        Source = ASource;
        Names.clear();
        for (TMetadataBaseItem *object : AObjects) {
            Names.append(object->Name());
        }
        Options = AOptions;
    }
    int Calls = 0;
    TDLSQLiteDatabase *Target = nullptr;
    TDLSQLiteMetadata *Source = nullptr;
    QStringList Names;
    TOptions Options;
};

// Keeps the table names handed to Convert and reports success, so a test can read which tables of
// a selection were judged convertible without any conversion taking place.
class TFakeStrictWizard : public IStrictWizard {
public:
    bool Convert(TDLSQLiteMetadata *, const QStringList &ATableNames) override
    {
        Names = ATableNames;
        return true;
    }
    QStringList Names;
};

// A design tab without a designer: the setters store what they are given and ResetTab counts,
// which is enough to see how the view model prepares the tab. It reports no unsaved edits and no
// designed database of its own.
class TFakeDesignTab : public TViewModel, public IDesignTabViewModel {
public:
    QObject *SourceObject() const override { return Source; }
    void SetSourceObject(QObject *AValue) override { Source = AValue; }
    void SetSourceClass(const QMetaObject *AValue) override { Class = AValue; }
    void ResetTab() override { ++Resets; }
    void RefreshChangeScript() override {}
    bool Modified() const override { return false; }
    TDLSQLiteMetadata *DesignedDatabase() const override { return nullptr; }
    void ApplyChanges() override {}
    void CancelChanges() override {}
    // A non-null start value that must not be dereferenced. Because of it, a Source of nullptr in
    // a test proves that SetSourceObject(nullptr) was called; a field starting at null would look
    // the same without the call.
    QObject *Source = reinterpret_cast<QObject *>(1);
    const QMetaObject *Class = nullptr;
    int Resets = 0;
};

// Makes the design tab on request and keeps a way to reach it. The view model owns the tab, so the
// factory holds a plain pointer beside it.
class TFakeObjectTabFactory : public IObjectTabFactory {
public:
    std::unique_ptr<TViewModel> CreateTab(TTab ATab, QObject *) override
    {
        // Null tells the view model that there is no such tab. Tests use MakeDesign to decide
        // whether the tab exists from the start, comes later, or cannot be made a second time.
        if (ATab != TTab::Design || !MakeDesign) {
            return nullptr;
        }
        auto tab = std::make_unique<TFakeDesignTab>();
        // Taken before ownership leaves with the return value. The pointer is good as long as the
        // tab lives, so a test must not follow it after FModel.reset().
        Design = tab.get();
        return tab;
    }
    bool MakeDesign = true;
    TFakeDesignTab *Design = nullptr;
};

// Delivers the events already posted, then lets the event loop handle what is pending, so that
// work the view model queued has run before a test looks at the result.
void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Gives each test a view model with scripted dialogs and a fake tab factory over real SQLite files
// in a temporary folder. The view model is made on first use, so services and settings have to be
// arranged before the first call of Model(), Open(), Select() or Run().
class TObjectCommandsTest : public ::testing::Test {
protected:
    // Done once for the suite rather than per test; TearDown does not undo any of these calls.
    static void SetUpTestSuite()
    {
        InitTessalyFolders();
        Settings::RegisterClasses();
        DbCache::RegisterClasses();
        RegisterClipObjectsClass();
    }
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // the SQLite library.
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        // Services are registered anew for each test because TearDown clears the factories.
        FDialogs.Register();
        // The factory is built around the fixture's own object, which lets a test steer it through
        // MakeDesign and read the tab back from Design.
        RegisterServiceFactory(
            std::make_unique<TObjectFactory<TFakeObjectTabFactory, IObjectTabFactory>>(&FObjectTabs));
        FSettings.SetSQLiteLibrary(QString::fromUtf8(TestPaths::BundledSQLite()));
        FSettings.SetCheckUpdateDays(0);
        FSettings.SetRememberOpenDatabases(false);
        // The clipboard belongs to the whole process. Objects copied by an earlier test would
        // otherwise still be there to paste.
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        // The view model goes first, while the services are still registered. Left to the member
        // destructors it would die after ClearServiceFactories.
        FModel.reset();
        Pump();
        ClearServiceFactories();
    }

    TTessalyMainViewModel &Model()
    {
        // Lazy creation lets a test change the factories first, and lets FModel.reset() followed
        // by another call start again with a new view model on the same settings.
        if (!FModel) {
            FModel = std::make_unique<TTessalyMainViewModel>(&FSettings, nullptr, &FScheduler);
            Pump();
        }
        return *FModel;
    }

    // A database made from AScript, opened in the view model under AAlias.
    TDLSQLiteMetadata *Open(const QString &AAlias, const char *AScript)
    {
        // The alias doubles as the file name, so a test that opens several databases needs a
        // different alias for each, such as fk0 and fk1 for the two rounds of a loop.
        const QString fileName = FFolder.FilePath(AAlias + QStringLiteral(".db"));
        {
            // The inner scope ends this connection before the view model opens the same file with
            // its own.
            TDLSQLiteDatabase database;
            database.SetFileName(fileName);
            database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
            database.Execute(QString::fromUtf8(AScript));
        }
        // Goes through Model(), so the first Open of a test also creates the view model. The
        // metadata returned belongs to that view model: fetch it again after FModel.reset().
        return Model().OpenDatabaseFile(fileName, AAlias, {}, false);
    }

    // Finds an object by its name as written in SQL, so a name with a space needs brackets, as in
    // [my t]. A missing object is recorded as a failure and null is returned; the fatal ASSERT
    // macros cannot be used in a function that returns a value.
    static QObject *Object(TDLSQLiteMetadata *AMetadata, const QString &AName)
    {
        TMetadataBaseItem *object = nullptr;
        AMetadata->FindObject(AName, object);
        EXPECT_NE(object, nullptr) << AName.toStdString();
        return object;
    }

    // Keeps the order of ANames, which matters to tests that select a parent before its children
    // on purpose.
    void Select(TDLSQLiteMetadata *AMetadata, const QStringList &ANames)
    {
        QList<QObject *> objects;
        for (const QString &name : ANames) {
            objects.append(Object(AMetadata, name));
        }
        Model().SetSelection(objects);
    }

    // Executes the command directly, so an exception thrown by it arrives in the test, where
    // EXPECT_THROW or a catch block can see it.
    void Run(const char *AAction) { Model().Actions()->GetItemByName(QString::fromLatin1(AAction))->Execute(); }

    static QStringList Values(TDLSQLiteDatabase *ADatabase, const QString &ASQL)
    {
        QStringList values;
        ADatabase->GetValues(ASQL, values);
        return values;
    }

    // The schema and data of a database as one comparable list.
    static QStringList Contents(TDLSQLiteDatabase *ADatabase)
    {
        // Objects come first, by type and name, then the rows of each table, as in "table a" and
        // later "a:1". Names beginning with sqlite are left out, which drops the automatic
        // indexes.
        QStringList contents = Values(ADatabase, QStringLiteral("select type || ' ' || name from sqlite_schema "
                                                                "where name not like 'sqlite%' order by name"));
        for (const QString &table : Values(ADatabase, QStringLiteral("select name from sqlite_schema where type = "
                                                                     "'table' and name not like 'sqlite%'"))) {
            // Every table in a compared database needs a column named a, the one column read.
            // quote() keeps a null visible and text apart from numbers, and sorting makes the
            // result independent of the order in which rows are stored.
            contents += Values(ADatabase, QStringLiteral("select '%1:' || quote(a) from [%1] order by 1").arg(table));
        }
        return contents;
    }

    // From now on, the statements of the program that change something, as prepared.
    QStringList *Record(TDLSQLiteDatabase *ADatabase)
    {
        // Each call empties the same fixture list and returns its address, so a pointer from an
        // earlier call stays usable but loses its content.
        FStatements.clear();
        // Replaces any hook set before and stays until BeforePrepare is assigned again. It sees a
        // statement before SQLite does, so one that fails later is listed too.
        ADatabase->BeforePrepare = [this](TDLSQLiteDatabase *, const QString &ASQL) {
            // Matched at the start of the text, ignoring case. None of these words begins another,
            // so a statement is added at most once. Inserts, updates, begin and commit are not in
            // the list and pass unrecorded.
            static const QStringList verbs = {"alter", "drop", "delete", "reindex", "savepoint", "release", "rollback"};
            for (const QString &verb : verbs) {
                if (ASQL.startsWith(verb, Qt::CaseInsensitive)) {
                    FStatements.append(ASQL);
                }
            }
        };
        return &FStatements;
    }

    TempFolder FFolder;
    TTessalySettings FSettings;
    TScriptedDialogs FDialogs;
    TFakeObjectTabFactory FObjectTabs;
    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    // Built from FClock, which therefore has to be declared before it.
    TKorrinRepeatScheduler FScheduler{FClock};
    QStringList FStatements;
    // Declared last and so destroyed first: the view model holds pointers to the settings and the
    // scheduler, and a recording hook writes to FStatements.
    std::unique_ptr<TTessalyMainViewModel> FModel;
};

// A chain in which c references b and b references a, a cycle of x and y, and a view on c: six
// objects in all. The row of x goes in with a null because y has no row yet; the update at the end
// closes the cycle in the data as well.
const char *const ForeignKeyScript = "create table a(a integer primary key);"
                                     "create table b(a integer primary key references a(a));"
                                     "create table c(a references b(a));"
                                     "create table x(a integer primary key, y_id references y(a));"
                                     "create table y(a integer primary key, x_id references x(a));"
                                     "create view v as select * from c;"
                                     "insert into a values (1); insert into b values (1); insert into c values (1);"
                                     "insert into x values (1, null); insert into y values (1, 1);"
                                     "update x set y_id = 1;";

} // namespace

// Runs the deletion with and without a transaction of the user's. First a selection that cannot be
// deleted completely has to leave everything as it was, then one that can be has to go in an order
// the foreign keys allow.
TEST_F(TObjectCommandsTest, DeletesChildrenBeforeParentsAndUndoesACycleWhole)
{
    for (const bool userTransaction : {false, true}) {
        SCOPED_TRACE(userTransaction ? "inside a user transaction" : "outside a transaction");
        // Each round starts with a new view model; the metadata and database pointers of the round
        // before are no longer valid here.
        FModel.reset();
        TDLSQLiteMetadata *metadata = Open(QStringLiteral("fk%1").arg(int(userTransaction)), ForeignKeyScript);
        TDLSQLiteDatabase *database = metadata->Database();
        if (userTransaction) {
            database->BeginTransaction();
            // Uncommitted work of the user. It is part of the snapshot taken next, so undoing the
            // failed deletion with a full rollback would lose the row 2 and fail the comparison.
            database->Execute(QStringLiteral("insert into a values (2)"));
        }
        const QStringList before = Contents(database);

        // A cycle stops the passes: the view dropped first comes back too.
        Select(metadata, {QStringLiteral("x"), QStringLiteral("v"), QStringLiteral("y")});
        // Answers are queued before the command runs, because the question is asked and answered
        // inside Execute. Option 0 agrees, option 1 declines.
        FDialogs.AnswerOption(0);
        try {
            Run("acDeleteItem_Menu");
            // Records the failure without leaving the test, so the checks below still show what
            // state the database is in.
            ADD_FAILURE() << "the cycle was dropped";
        } catch (const ECustomException &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Could not delete all the selected objects."));
        }
        EXPECT_EQ(FDialogs.Questions().last().Prompt, QStringLiteral("Delete selected objects?"));
        EXPECT_EQ(Contents(database), before);
        EXPECT_EQ(database->InTransaction(), userTransaction) << "only the savepoint's work is undone";

        // A chain selected parent first goes children first.
        QStringList *statements = Record(database);
        Select(metadata, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("v"), QStringLiteral("c")});
        FDialogs.AnswerOption(0);
        Run("acDeleteItem_Menu");
        // The selection was a, b, v, c, yet c has to go before b and b before a, since each
        // references the next. One savepoint encloses all four drops, which is what makes them
        // undoable together inside a user transaction.
        EXPECT_EQ(*statements,
                  QStringList({"savepoint tessaly_delete_objects", "drop view [v]", "drop table [c]", "drop table [b]",
                               "drop table [a]", "release savepoint tessaly_delete_objects"}));
        // The schema can be read unfiltered here: an integer primary key needs no automatic index,
        // so the two tables of the cycle are all that is left.
        EXPECT_EQ(Values(database, QStringLiteral("select name from sqlite_schema order by name")),
                  QStringList({"x", "y"}));
        EXPECT_EQ(Values(database, QStringLiteral("pragma foreign_key_check")), QStringList());
        EXPECT_EQ(database->InTransaction(), userTransaction);
        if (userTransaction) {
            // Ends the transaction opened above, which the deletion had to leave open.
            database->Rollback();
        }
        database->BeforePrepare = nullptr;
    }
}

TEST_F(TObjectCommandsTest, DeleteAsksAboutOneObjectByKindAndNameAndStopsOnNo)
{
    TDLSQLiteMetadata *metadata = Open(QStringLiteral("one"), ForeignKeyScript);
    struct TCase {
        const char *Name;
        const char *Prompt;
    } cases[] = {{"c", "Delete Table c?"}, {"v", "Delete View v?"}};
    for (const TCase &c : cases) {
        // Items that are not tables or views leave the selection first.
        Model().SetSelection({metadata, Object(metadata, QString::fromLatin1(c.Name))});
        // Option 1 is No, and it is queued for each case because each run asks once.
        FDialogs.AnswerOption(1);
        Run("acDeleteItem_Menu");
        EXPECT_EQ(FDialogs.Questions().last().Prompt, QString::fromLatin1(c.Prompt));
        EXPECT_EQ(Model().Selection().size(), 1);
    }
    // All six objects of the script are still there after both refusals.
    EXPECT_EQ(Values(metadata->Database(), QStringLiteral("select count(*) from sqlite_schema")), QStringList({"6"}));
}

TEST_F(TObjectCommandsTest, EmptyingIsAllOrNothing)
{
    for (const bool userTransaction : {false, true}) {
        SCOPED_TRACE(userTransaction ? "inside a user transaction" : "outside a transaction");
        FModel.reset();
        // The trigger makes emptying t2 fail. It fires per row, so t2 must hold one; t1 has no
        // trigger and would lose its row if the tables were emptied independently.
        TDLSQLiteMetadata *metadata = Open(QStringLiteral("empty%1").arg(int(userTransaction)),
                                           "create table t1(a); create table t2(a); create table t3(a);"
                                           "insert into t1 values (1); insert into t2 values (2);"
                                           "insert into t3 values (3);"
                                           "create trigger keep before delete on t2 begin "
                                           "select raise(abort, 'rows of t2 stay'); end;");
        TDLSQLiteDatabase *database = metadata->Database();
        if (userTransaction) {
            database->BeginTransaction();
            // A row in a table that is not selected. Its survival shows that the failed command
            // undid its own work and not the user's.
            database->Execute(QStringLiteral("insert into t3 values (4)"));
        }
        const QStringList before = Contents(database);

        Select(metadata, {QStringLiteral("t1"), QStringLiteral("t2")});
        FDialogs.AnswerOption(0);
        // The deletion in t2 is aborted by the trigger and the error reaches the caller instead of
        // being swallowed.
        EXPECT_THROW(Run("acEmptyTable"), ECustomException);
        EXPECT_EQ(FDialogs.Questions().last().Prompt, QStringLiteral("Delete all records in selected tables?"));
        EXPECT_EQ(Contents(database), before) << "t1 keeps its rows";
        EXPECT_EQ(database->InTransaction(), userTransaction);

        // The same command on t1 alone, after the failure, has to work and names the table in its
        // question.
        Select(metadata, {QStringLiteral("t1")});
        FDialogs.AnswerOption(0);
        Run("acEmptyTable");
        EXPECT_EQ(FDialogs.Questions().last().Prompt, QStringLiteral("Delete all records in table t1?"));
        EXPECT_EQ(Values(database, QStringLiteral("select count(*) from t1")), QStringList({"0"}));
        if (userTransaction) {
            database->Rollback();
        }
    }
}

TEST_F(TObjectCommandsTest, RenamesThroughAFreeTemporaryNameAllOrNothing)
{
    // The first temporary name is already taken by a table here, so the rename has to go on to
    // _tessaly_temp_table_1. The foreign key of orders shows whether references follow the renamed
    // table.
    TDLSQLiteMetadata *metadata =
        Open(QStringLiteral("names"), "create table Users(a primary key); create table _tessaly_temp_table_0(a);"
                                      "create table orders(a references Users(a)); insert into Users values (1);"
                                      "insert into orders values (1);");
    TDLSQLiteDatabase *database = metadata->Database();
    QStringList *statements = Record(database);
    // Clears the list first, so that it describes one rename, then makes the table current because
    // the command works on the current item of the list. The capture by reference stays right
    // after the later Record, which returns the same list.
    const auto rename = [&](const QString &AFrom, const QString &ATo) {
        statements->clear();
        Model().MetadataList()->SetCurrentItem(Object(metadata, AFrom));
        FDialogs.AnswerInputQuery(ATo);
        Run("acRenameTable");
    };

    // The same name, or none, runs nothing and still selects the table.
    rename(QStringLiteral("Users"), QString());
    EXPECT_EQ(*statements, QStringList());
    rename(QStringLiteral("Users"), QStringLiteral("Users"));
    EXPECT_EQ(*statements, QStringList());
    EXPECT_EQ(FDialogs.Questions().last().Caption, QStringLiteral("Rename Table Users"));
    EXPECT_EQ(FDialogs.Questions().last().Prompt, QStringLiteral("New name: "));
    EXPECT_EQ(Model().CurrentObject(), Object(metadata, QStringLiteral("Users")));

    // A failure between the two steps leaves the old name.
    const QStringList before = Contents(database);
    // Lets the first step run and throws just before the second is prepared, the moment at which
    // the table bears its temporary name. Unlike Record it notes every statement, hence the check
    // with contains below instead of a comparison of the whole list.
    database->BeforePrepare = [statements](TDLSQLiteDatabase *, const QString &ASQL) {
        statements->append(ASQL);
        if (ASQL.endsWith(QLatin1String("rename to [users]"))) {
            throw ECustomException(QStringLiteral("disk went away"));
        }
    };
    // Users and users are one name to SQLite, which ignores case in table names. That is why a
    // change of case alone takes the detour through a temporary name.
    EXPECT_THROW(rename(QStringLiteral("Users"), QStringLiteral("users")), ECustomException);
    EXPECT_TRUE(statements->contains(QStringLiteral("alter table [Users] rename to [_tessaly_temp_table_1]")));
    EXPECT_EQ(Contents(database), before);
    // Outside a transaction a savepoint opens one, so it has to be ended after the failure too,
    // not merely rolled back to.
    EXPECT_FALSE(database->InTransaction());

    // Also removes the hook that throws; the same rename now has to succeed.
    statements = Record(database);
    rename(QStringLiteral("Users"), QStringLiteral("users"));
    EXPECT_EQ(*statements,
              QStringList({"savepoint tessaly_rename_table", "alter table [Users] rename to [_tessaly_temp_table_1]",
                           "alter table [main].[_tessaly_temp_table_1] rename to [users]",
                           "release savepoint tessaly_rename_table"}));
    // LIKE ignores case for ASCII letters and would find either spelling, so the single result
    // proves both the new spelling and that no second table exists.
    EXPECT_EQ(Values(database, QStringLiteral("select name from sqlite_schema where name like 'users'")),
              QStringList({"users"}));
    EXPECT_EQ(Values(database, QStringLiteral("pragma foreign_key_check")), QStringList());
    auto *current = qobject_cast<TSQLiteTableInfo *>(Model().CurrentObject());
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->TableName(), QStringLiteral("users"));

    // Onto a name in use: SQLite refuses and nothing changes.
    EXPECT_THROW(rename(QStringLiteral("users"), QStringLiteral("ORDERS")), ECustomException);
    EXPECT_EQ(Values(database, QStringLiteral("select count(*) from users")), QStringList({"1"}));
    database->BeforePrepare = nullptr;
}

TEST_F(TObjectCommandsTest, CopiesAndPastesObjectsBetweenOpenDatabases)
{
    TFakeCopyService copies;
    // Registered before Open creates the view model, so that the paste command finds its service.
    RegisterServiceFactory(std::make_unique<TObjectFactory<TFakeCopyService, IObjectCopyService>>(&copies));
    TDLSQLiteMetadata *source =
        Open(QStringLiteral("src"), "create table [my t](a); create view v as select 1; create table other(a);");
    TDLSQLiteMetadata *target = Open(QStringLiteral("dst"), "create table kept(a);");

    // The selection takes the bracketed form, while the object handed to the copy service is named
    // plainly: my t.
    Select(source, {QStringLiteral("[my t]"), QStringLiteral("v")});
    Run("acCopyItem");
    // PasteOK is read after the pending events have been handled, which gives the view model the
    // chance to notice the new clipboard content.
    Pump();
    EXPECT_TRUE(Model().LastConditions().PasteOK);

    // The current item decides the destination; the source comes from the alias kept in the
    // clipboard.
    Model().MetadataList()->SetCurrentItem(target);
    FDialogs.AnswerOption(0);
    Run("acPasteItem");
    EXPECT_EQ(FDialogs.Questions().last().Prompt, QStringLiteral("Copy selected objects from [src] to [dst]?"));
    ASSERT_EQ(copies.Calls, 1);
    EXPECT_EQ(copies.Target, target->Database());
    EXPECT_EQ(copies.Source, source);
    EXPECT_EQ(copies.Names, QStringList({"my t", "v"}));
    EXPECT_TRUE(copies.Options.UseTransaction && copies.Options.PreserveRowID);
    EXPECT_FALSE(copies.Options.EmptyDestination || copies.Options.DropDestination ||
                 copies.Options.IncludeDBProperties);

    // No: nothing copied.
    FDialogs.AnswerOption(1);
    Run("acPasteItem");
    EXPECT_EQ(copies.Calls, 1);

    // What another program puts under the format, or a database closed since, pastes nothing and asks nothing.
    const QByteArray oversized = R"({"DatabaseAlias":"src","Items":["other"],"Pad":")" +
                                 QByteArray(TClipObjects::MaxClipboardBytes, 'x') + R"("})";
    // In turn: no JSON, an array in place of an object, fields of the wrong type, an empty list,
    // an alias that is not open, and too much data.
    const QByteArray payloads[] = {"not json",
                                   "[1, 2]",
                                   R"({"DatabaseAlias": 5, "Items": {"a": 1}})",
                                   R"({"DatabaseAlias":"src","Items":[]})",
                                   R"({"DatabaseAlias":"nowhere","Items":["v"]})",
                                   oversized};
    // No answers are queued from here on. The number of questions has to stay the same through all
    // the payloads and the closed database.
    const int questions = int(FDialogs.Questions().size());
    for (const QByteArray &payload : payloads) {
        auto data = std::make_unique<QMimeData>();
        data->setData(TClipObjects::ClipboardFormat(), payload);
        // The clipboard takes ownership of the data, hence release().
        QGuiApplication::clipboard()->setMimeData(data.release());
        Run("acPasteItem");
    }
    // A genuine copy this time, whose database is then closed: the clipboard still names src, but
    // no open database has that alias. The source pointer is not used after the close.
    Select(source, {QStringLiteral("other")});
    Run("acCopyItem");
    Model().MetadataList()->SetCurrentItem(source);
    Model().MetadataList()->CloseCurrentDatabase();
    Model().MetadataList()->SetCurrentItem(target);
    Run("acPasteItem");
    EXPECT_EQ(copies.Calls, 1);
    EXPECT_EQ(FDialogs.Questions().size(), questions);
}

TEST_F(TObjectCommandsTest, CommandsWithoutTheirServiceAreUnavailable)
{
    FObjectTabs.MakeDesign = false;
    // Removes what SetUp registered and puts back the dialogs alone, before Model() is called for
    // the first time. Pasting, converting and new objects then lack their service, while deleting
    // needs none of those and stays available.
    ClearServiceFactories();
    FDialogs.Register();
    EXPECT_TRUE(Model().UnavailableActions().contains(QStringLiteral("acPasteItem")));
    EXPECT_TRUE(Model().UnavailableActions().contains(QStringLiteral("acConvertToStrict")));
    EXPECT_TRUE(Model().UnavailableActions().contains(QStringLiteral("acNewTable")));
    EXPECT_FALSE(Model().UnavailableActions().contains(QStringLiteral("acDeleteItem")));
}

TEST_F(TObjectCommandsTest, NewObjectsOpenAnEmptyDesignTab)
{
    struct TCase {
        const char *Action;
        const QMetaObject *Class;
    } cases[] = {{"acNewTable", &TSQLiteTableInfo::staticMetaObject},
                 {"acNewView", &TSQLiteViewInfo::staticMetaObject},
                 {"acNewVirtualTable", &TSQLiteVirtualTableInfo::staticMetaObject}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Action);
        // The view model is created while the factory refuses, so it starts without a design tab.
        // With the factory willing again, the tab found after the command must have been made by
        // it.
        FObjectTabs.MakeDesign = false;
        Model();
        FObjectTabs.MakeDesign = true;
        Run(c.Action);
        TFakeDesignTab *design = FObjectTabs.Design;
        ASSERT_NE(design, nullptr) << "made when absent";
        EXPECT_EQ(design->Source, nullptr);
        EXPECT_EQ(design->Class, c.Class);
        EXPECT_EQ(design->Resets, 1);
        EXPECT_EQ(Model().ViewModels()->Selected(), design);
        // Forgets the tab and forbids a new one. The second run can then succeed only by reusing
        // the first tab, which the local pointer still reaches; its reset count goes from 1 to 2.
        FObjectTabs.Design = nullptr;
        FObjectTabs.MakeDesign = false;
        // The tab made once serves again.
        Run(c.Action);
        EXPECT_EQ(design->Resets, 2);
        // Destroys the tab together with the view model, so the next case starts without one.
        FModel.reset();
    }

    // Cancelling the design's edits gives it the tree's object again, and no class without one.
    FObjectTabs.MakeDesign = true;
    TDLSQLiteMetadata *metadata = Open(QStringLiteral("design"), "create table t(a);");
    Model().MetadataList()->SetCurrentItem(Object(metadata, QStringLiteral("t")));
    Model().EditorCancelChanges(nullptr);
    EXPECT_EQ(FObjectTabs.Design->Source, Object(metadata, QStringLiteral("t")));
    // With no current item, cancelling has to clear both the object and the class, instead of
    // leaving the class of the table shown before.
    Model().MetadataList()->SetCurrentItem(nullptr);
    Model().EditorCancelChanges(nullptr);
    EXPECT_EQ(FObjectTabs.Design->Source, nullptr);
    EXPECT_EQ(FObjectTabs.Design->Class, nullptr);
}

TEST_F(TObjectCommandsTest, ReindexesAndHandsConvertibleTablesToTheStrictWizard)
{
    TFakeStrictWizard wizard;
    RegisterServiceFactory(std::make_unique<TObjectFactory<TFakeStrictWizard, IStrictWizard>>(&wizard));
    TDLSQLiteMetadata *metadata = Open(QStringLiteral("strict"), "create table loose(a); create table [odd name](a);"
                                                                 "create table tight(a int) strict;"
                                                                 "create view v as select 1;");
    QStringList *statements = Record(metadata->Database());
    // The view has no place in either command: reindexing passes over it and takes the three
    // tables in their selected order.
    Select(metadata,
           {QStringLiteral("loose"), QStringLiteral("v"), QStringLiteral("[odd name]"), QStringLiteral("tight")});
    // The answer is for the closing message, which goes through the scripted dialogs like a
    // question.
    FDialogs.AnswerOption(0);
    Run("acReindexTable");
    EXPECT_EQ(*statements, QStringList({"reindex [loose]", "reindex [odd name]", "reindex [tight]"}));
    EXPECT_EQ(FDialogs.Questions().last().Prompt, QStringLiteral("Reindex completed OK"));

    Run("acConvertToStrict");
    // Works on the selection made for reindexing. The view and tight, which is strict already, are
    // left out, and names arrive in SQL form with brackets, unlike the plain names the copy
    // service gets from the objects.
    EXPECT_EQ(wizard.Names, QStringList({"loose", "[odd name]"}));
    metadata->Database()->BeforePrepare = nullptr;
}
