// SPDX-License-Identifier: GPL-3.0-or-later
// Change detection on real files, in rollback and WAL journal modes: the
// connection's own statements, a second connection of this process and a second
// process writing the same file; and the transaction state that decides whether
// a connection may close.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"
#include "SQLiteTestPaths.h"

#include <QProcess>

namespace {

const QStringList JournalModes = {QStringLiteral("delete"), QStringLiteral("wal")};

} // namespace

// Fixture whose helpers work on the file named by FFileName. A test picks the file by calling
// CreateAndOpen or by assigning that field, and then reads the announcements from FChanges.
class TDLSQLiteDatabaseChangesTest : public SQLiteLibraryTest {
protected:
    // A file with table t(a) in AJournalMode, and a connection on it counting OnChange.
    std::unique_ptr<TDLSQLiteDatabase> CreateAndOpen(const QString &AJournalMode)
    {
        // The mode is part of the name, so two calls with different modes in one test give two
        // files, for example changes-wal.db and changes-delete.db. The last call decides which
        // file Open and WriteFromOtherProcess use next.
        FFileName = FFolder.FilePath(QStringLiteral("changes-") + AJournalMode + QStringLiteral(".db"));
        {
            // The block destroys the creating connection before Open runs, so the returned
            // connection starts as the only one on the file. WAL mode is stored in the file and
            // therefore outlives its creator.
            TDLSQLiteDatabase creator;
            creator.SetFileName(FFileName);
            creator.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
            creator.Execute(QStringLiteral("pragma journal_mode = ") + AJournalMode);
            creator.Execute(QStringLiteral("create table t(a)"));
        }
        auto database = Open();
        // Attached only after Open has connected, so the announcement made by connecting is not
        // counted. The check below brings the signatures up to date, and the reset then lets each
        // test count from 0.
        database->OnChange = [this](TDLSQLiteDatabase *) { ++FChanges; };
        database->CheckForChanges();
        FChanges = 0;
        return database;
    }
    // Connects to whatever FFileName names at that moment and sets no OnChange. A second
    // connection opened this way therefore never adds to FChanges itself.
    std::unique_ptr<TDLSQLiteDatabase> Open()
    {
        auto database = std::make_unique<TDLSQLiteDatabase>();
        database->SetFileName(FFileName);
        database->SetConnected(true);
        return database;
    }
    // Runs ASQL in another process through the same library.
    void WriteFromOtherProcess(const QString &ASQL)
    {
        QProcess process;
        process.start(SQLiteTestPaths::DatabaseWriter(), {QString::fromUtf8(Library().Path), FFileName, ASQL});
        // Waits up to 30 seconds, so the other process has finished before the caller checks for
        // changes. A failed ASSERT leaves only this helper; the calling test goes on and its later
        // counts may fail too.
        ASSERT_TRUE(process.waitForFinished(30000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
    int RowCount(TDLSQLiteDatabase &ADatabase)
    {
        return ADatabase.QuerySingleValue(QStringLiteral("select count(*) from t")).toInt();
    }

    TempFolder FFolder;
    QString FFileName;
    // Shared by the connections CreateAndOpen returns, and set back to 0 by each call to it. A
    // test that calls it twice must take its base value after the second call.
    int FChanges = 0;
};

TEST_P(TDLSQLiteDatabaseChangesTest, OwnStatementsAnnounceOnce)
{
    for (const QString &mode : JournalModes) {
        SCOPED_TRACE(mode.toStdString());
        auto database = CreateAndOpen(mode);
        // Asked on the second connection, which never set the mode, so this proves that the file
        // itself carries it.
        EXPECT_EQ(database->QuerySingleValue(QStringLiteral("pragma journal_mode")), mode);

        database->Execute(QStringLiteral("insert into t values (1)"));
        EXPECT_EQ(FChanges, 1);
        EXPECT_EQ(database->TotalChanges(), database->GetTotalChanges());
        database->Execute(QStringLiteral("select * from t"));
        database->Execute(QStringLiteral("pragma user_version"));
        database->CheckForChanges();
        EXPECT_EQ(FChanges, 1) << "reading and a repeated check change nothing";

        // A statement that changes no row moves no signature.
        database->Execute(QStringLiteral("update t set a = 2 where a = 99"));
        EXPECT_EQ(FChanges, 1);

        // Copied before the create, because the create's own check replaces the value that
        // SchemaVersion returns.
        const QString schemaVersion = database->SchemaVersion();
        database->Execute(QStringLiteral("create table u(b)"));
        EXPECT_EQ(FChanges, 2);
        EXPECT_NE(database->SchemaVersion(), schemaVersion);

        // Disabling nests: two calls here need two enables. After the first enable one level is
        // still open, so the count stays at 2, and the second one brings it to 3.
        database->DisableChangeNotifications();
        database->DisableChangeNotifications();
        for (int i = 0; i < 10; ++i) {
            database->Execute(QStringLiteral("insert into t values (?)"), {i});
        }
        database->EnableChangeNotifications();
        EXPECT_EQ(FChanges, 2) << "the inner enable stays quiet";
        database->EnableChangeNotifications();
        EXPECT_EQ(FChanges, 3) << "the outermost enable announces the ten inserts once";
        database->DisableChangeNotifications();
        database->EnableChangeNotifications();
        EXPECT_EQ(FChanges, 3) << "nothing happened in between";
    }
}

// A row statement reads no versions after it: the counter of its own changes
// tells whether it changed anything. Another connection's commit waits for the
// next full check.
TEST_P(TDLSQLiteDatabaseChangesTest, RowStatementsPrepareOnlyThemselves)
{
    auto database = CreateAndOpen(QStringLiteral("wal"));
    QStringList prepared;
    // Set after CreateAndOpen, so the statements of the setup are not in the list. It is cleared
    // before each statement to show what that one alone prepares.
    database->BeforePrepare = [&](TDLSQLiteDatabase *, const QString &ASQL) { prepared.append(ASQL); };
    const int changes = FChanges;
    // The insert adds one row, the update changes that row to 2, and the delete finds no 5. That
    // makes two announcements for three statements.
    for (const char *sql : {"insert into t values (1)", "update t set a = 2", "delete from t where a = 5"}) {
        prepared.clear();
        database->Execute(QString::fromLatin1(sql));
        EXPECT_EQ(prepared, QStringList{QString::fromLatin1(sql)});
    }
    EXPECT_EQ(FChanges, changes + 2) << "the delete changed no row";
    {
        auto other = Open();
        other->Execute(QStringLiteral("insert into t values (3)"));
    }
    // This delete matches nothing, so the connection's own counter stands still and the row 3
    // committed by the other connection goes unnoticed. Only the explicit check below raises the
    // count.
    database->Execute(QStringLiteral("delete from t where a = 5"));
    EXPECT_EQ(FChanges, changes + 2);
    database->CheckForChanges();
    EXPECT_EQ(FChanges, changes + 3);
    prepared.clear();
    database->Execute(QStringLiteral("create table v(c)"));
    EXPECT_GT(prepared.size(), 1) << "a schema change reads the versions";
    EXPECT_EQ(FChanges, changes + 4);
}

TEST_P(TDLSQLiteDatabaseChangesTest, ConnectAnnouncesAgainstTheLastSeenValues)
{
    auto database = CreateAndOpen(QStringLiteral("delete"));
    EXPECT_FALSE(database->SchemaVersion().isEmpty());
    EXPECT_FALSE(database->DataVersion().isEmpty());
    database->SetConnected(false);
    EXPECT_FALSE(database->SchemaVersion().isEmpty()) << "disconnecting keeps the signatures";
    // These three read the live connection and give 0 without one, unlike the signatures, which
    // are remembered values.
    EXPECT_EQ(database->GetTotalChanges(), 0);
    EXPECT_EQ(database->GetChanges(), 0);
    EXPECT_EQ(database->GetLastInsertRowID(), 0);

    // Changed while closed: the connect's check compares with what was seen before.
    {
        auto other = Open();
        other->Execute(QStringLiteral("create table u(b)"));
    }
    database->SetConnected(true);
    // The count was still 0 before reconnecting, so the single announcement comes from the connect
    // itself, which found the table u made in the meantime.
    EXPECT_EQ(FChanges, 1);
    database->Execute(QStringLiteral("insert into t values (5)"));
    EXPECT_EQ(database->GetChanges(), 1);
    // The setup leaves t empty, so the first row gets rowid 1 although its value is 5.
    EXPECT_EQ(database->GetLastInsertRowID(), 1);

    // Here OnChange is set before connecting, the reverse of CreateAndOpen, so the announcement of
    // the first connect is counted.
    TDLSQLiteDatabase fresh;
    int freshChanges = 0;
    fresh.OnChange = [&](TDLSQLiteDatabase *ASender) {
        EXPECT_EQ(ASender, &fresh);
        ++freshChanges;
    };
    fresh.SetFileName(FFileName);
    fresh.SetConnected(true);
    EXPECT_EQ(freshChanges, 1) << "the first check after a connect always announces";
}

TEST_P(TDLSQLiteDatabaseChangesTest, NoticesSecondConnectionAndSecondProcess)
{
    for (const QString &mode : JournalModes) {
        SCOPED_TRACE(mode.toStdString());
        auto database = CreateAndOpen(mode);
        // The cached CREATE text of t, read before anybody else changes it.
        EXPECT_EQ(database->GetObjectDDL(QString(), QStringLiteral("t")), QStringLiteral("CREATE TABLE t(a)"));
        const qint64 ownChanges = database->TotalChanges();

        {
            auto other = Open();
            other->Execute(QStringLiteral("insert into t values (1)"));
        }
        // The other connection has already committed, yet this is still the old value: DataVersion
        // returns what the last check saw, and moves only with the check below.
        const QString dataVersion = database->DataVersion();
        database->CheckForChanges();
        EXPECT_EQ(FChanges, 1) << "another connection's commit moves the data version";
        EXPECT_NE(database->DataVersion(), dataVersion);
        EXPECT_EQ(database->TotalChanges(), ownChanges) << "the local counter did not move";

        WriteFromOtherProcess(QStringLiteral("insert into t values (2)"));
        database->CheckForChanges();
        EXPECT_EQ(FChanges, 2) << "another process's commit is seen as well";
        EXPECT_EQ(RowCount(*database), 2);

        WriteFromOtherProcess(QStringLiteral("alter table t add column b"));
        database->CheckForChanges();
        EXPECT_EQ(FChanges, 3);
        EXPECT_EQ(database->GetObjectDDL(QString(), QStringLiteral("t")), QStringLiteral("CREATE TABLE t(a, b)"))
            << "a moved schema version forgets the cached CREATE texts";

        database->CheckForChanges();
        EXPECT_EQ(FChanges, 3);
    }
}

TEST_P(TDLSQLiteDatabaseChangesTest, AttachedSchemasArePartOfTheSignatures)
{
    auto database = CreateAndOpen(QStringLiteral("wal"));
    const QString mainFile = FFileName;
    // The returned connection is dropped at once; only the file is wanted. The call also repoints
    // FFileName and resets FChanges, which is why the main path is saved before it.
    CreateAndOpen(QStringLiteral("delete"));
    const QString otherFile = FFileName;
    FFileName = mainFile;
    database->Attach(otherFile, QStringLiteral("other db"), QByteArray());
    // One comma means two entries, one for the main schema and one for the attached schema. The
    // space in its name makes the attach depend on proper quoting.
    EXPECT_EQ(database->SchemaVersion().count(u','), 1) << database->SchemaVersion().toStdString();
    const int changes = FChanges;

    // WriteFromOtherProcess writes to FFileName, so it must name the attached file for this write
    // to bypass main.
    FFileName = otherFile;
    WriteFromOtherProcess(QStringLiteral("insert into t values (7)"));
    database->CheckForChanges();
    EXPECT_EQ(FChanges, changes + 1) << "a write to the attached file is a change";
}

TEST_P(TDLSQLiteDatabaseChangesTest, PendingChangesFollowTheTransaction)
{
    auto database = CreateAndOpen(QStringLiteral("wal"));
    // Pending is the expected HasPendingChanges once Script has run. Releasing b only merges its
    // insert into the still open a, so that stays pending; rolling back to a undoes the delete but
    // not the insert made before the savepoint.
    struct TCase {
        const char *Script;
        bool Pending;
    };
    // Each script starts outside a transaction; the last open one is rolled back.
    const TCase cases[] = {
        {"insert into t values (1)", false},
        {"begin", false},
        {"begin; select * from t", false},
        {"begin; insert into t values (1)", true},
        {"begin; insert into t values (1); commit", false},
        {"begin; insert into t values (1); rollback", false},
        {"begin; create table v(x)", true},
        {"savepoint a; insert into t values (1)", true},
        {"savepoint a; insert into t values (1); release a", false},
        {"savepoint a; savepoint b; insert into t values (1); release b", true},
        {"begin; insert into t values (1); savepoint a; delete from t; rollback to a", true},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Script);
        database->Execute(QString::fromUtf8(item.Script));
        EXPECT_EQ(database->HasPendingChanges(), item.Pending);
        // Scripts that commit, release the outermost savepoint or never open a transaction leave
        // nothing to roll back, so the call is made only when one is open.
        if (database->InTransaction()) {
            database->Rollback();
        }
        EXPECT_FALSE(database->HasPendingChanges());
    }

    // A library without the transaction state: any open transaction counts.
    struct TWithoutTxnState {
        // Takes the function pointer out of the driver on construction and puts it back on
        // destruction. Driver must stay declared before Saved, whose initializer uses it. Being
        // declared after database, the guard is destroyed first, so the pointer is back when the
        // connection closes.
        TSQLite3Driver &Driver;
        decltype(TSQLite3Driver::sqlite3_txn_state) Saved = std::exchange(Driver.sqlite3_txn_state, nullptr);
        ~TWithoutTxnState() { Driver.sqlite3_txn_state = Saved; }
    } withoutTxnState{Driver()};
    // The same lone begin counted as not pending in the table above; without the state function it
    // cannot be told from a writing transaction.
    database->Execute(QStringLiteral("begin"));
    EXPECT_TRUE(database->HasPendingChanges());
    database->Rollback();
    EXPECT_FALSE(database->HasPendingChanges());
}

TEST_P(TDLSQLiteDatabaseChangesTest, ClosingNeverDropsChangesSilently)
{
    auto database = CreateAndOpen(QStringLiteral("delete"));
    int beforeDisconnect = 0;
    database->BeforeDisconnect = [&](TBaseDatabase *) { ++beforeDisconnect; };
    database->Execute(QStringLiteral("begin; insert into t values (1)"));
    // The refused close must leave connection and transaction as they were, so that the commit
    // below can still save the row.
    const ESQLiteException error = CatchSQLite([&] { database->SetConnected(false); });
    EXPECT_TRUE(error.Message().startsWith(QStringLiteral("The database has uncommitted changes")))
        << error.Message().toStdString();
    EXPECT_TRUE(database->Connected());
    EXPECT_EQ(beforeDisconnect, 0) << "listeners are not told of a close that does not happen";
    EXPECT_TRUE(database->HasPendingChanges());
    database->Commit();
    database->SetConnected(false);
    EXPECT_EQ(beforeDisconnect, 1);

    // A transaction that wrote nothing loses nothing by closing.
    database->SetConnected(true);
    database->Execute(QStringLiteral("begin; select * from t"));
    database->SetConnected(false);
    EXPECT_FALSE(database->Connected());

    // Destroyed with changes: the library rolls them back, the log says so, and
    // the file stays as it was committed.
    database->SetConnected(true);
    database->Execute(QStringLiteral("begin; insert into t values (2)"));
    database.reset();
    auto reopened = Open();
    // Row 1 was committed before the first successful close and row 2 was rolled back, which
    // leaves one.
    EXPECT_EQ(RowCount(*reopened), 1);
}

// The TEST_P bodies above run only through an instantiation of the suite.
INSTANTIATE_SQLITE_LIBRARY_TEST(TDLSQLiteDatabaseChangesTest);
