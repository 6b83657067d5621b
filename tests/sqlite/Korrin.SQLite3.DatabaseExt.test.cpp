// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.DatabaseExt.h"

#include "sqlite/ConnectionTraits.h"
#include "sqlite/Korrin.SQLite3.LockWatch.h"

#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"
#include "SQLiteTestPaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QThread>

namespace {

// An upper limit in milliseconds, not a delay: ProcessUntil returns as soon as its condition
// holds, so a large value costs time only when a test fails.
constexpr int WaitMs = 30000;

// Receives finished query tasks. Results grows in order of arrival, so the tests use its size to
// tell that a task is done and its index to tell which one. It has no lock and relies on one
// thread touching it.
class TCollector : public QObject {
public:
    // The cast is unchecked, so only a TQueryTask may be wired to this method. A task that gave no
    // result still adds an entry, an invalid QVariant.
    void Finished(QObject *ASender) { Results.append(static_cast<TQueryTask *>(ASender)->Result()); }
    QList<QVariant> Results;
};

// Polls ADone while handling this thread's events in slices of at most 10 ms; without them, calls
// queued to this thread would never be delivered. The condition is tested before the deadline, so
// one that came true during the last slice still counts as success.
bool ProcessUntil(const std::function<bool()> &ADone, int AMs = WaitMs)
{
    QDeadlineTimer deadline(AMs);
    while (!ADone()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Handles events for the whole of AMs, with no early exit. It serves where a test must show that
// nothing more happens, which ProcessUntil cannot do.
void Settle(int AMs)
{
    QDeadlineTimer deadline(AMs);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

} // namespace

class TDLSQLiteDatabaseExtTest : public SQLiteLibraryTest {
protected:
    // Makes a file whose table t holds three rows, which is why the counts below expect 3. The key
    // is given at creation and the journal mode is set before the table is written. WAL mode is
    // stored in the file, so later connections find it there.
    QString CreateFile(const QString &AName, const QByteArray &AKey = QByteArray(),
                       const QString &AJournalMode = QStringLiteral("delete"))
    {
        TDLSQLiteDatabase creator;
        creator.SetFileName(FFolder.FilePath(AName));
        creator.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), AKey);
        creator.Execute(QStringLiteral("pragma journal_mode = ") + AJournalMode);
        creator.Execute(QStringLiteral("create table t(a); insert into t values (1), (2), (3)"));
        return creator.FileName();
    }
    // Name and key are set before the connection is made, so they are in place when it opens. The
    // caller owns the result, and its end bounds the life of the connection.
    std::unique_ptr<TDLSQLiteDatabaseExt> Open(const QString &AFileName, const QByteArray &AKey = QByteArray())
    {
        auto database = std::make_unique<TDLSQLiteDatabaseExt>();
        database->SetFileName(AFileName);
        database->SetEncryptionKeys(QStringLiteral("main"), AKey);
        database->SetConnected(true);
        return database;
    }
    // Returns before the count is known. The value turns up in FCollector later, so the caller has
    // to handle events, usually with ProcessUntil, before reading it.
    void Count(TDLSQLiteDatabaseExt &ADatabase)
    {
        ADatabase.RunAsyncTask(
            new TQueryTask(QStringLiteral("select count(*) from t"), {&FCollector, &TCollector::Finished}));
    }
    // Blocks without handling events, so when it returns the writer has exited and the database
    // under test has yet to react. The ASSERT macros leave only this helper and need it to return
    // void.
    void WriteFromOtherProcess(const QString &AFileName, const QString &ASQL)
    {
        QProcess process;
        process.start(SQLiteTestPaths::DatabaseWriter(), {QString::fromUtf8(Library().Path), AFileName, ASQL});
        ASSERT_TRUE(process.waitForFinished(30000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    // The databases are locals of the test bodies and go before these members, so the folder and
    // the collector outlive the connections that use them.
    TempFolder FFolder;
    TCollector FCollector;
};

TEST_P(TDLSQLiteDatabaseExtTest, AFileDatabaseGetsFourWorkersAndMemoryNone)
{
    auto database = Open(CreateFile(QStringLiteral("a.db")));
    EXPECT_EQ(database->RunningWorkers(), TDLSQLiteDatabaseExt::WorkerCount);
    Count(*database);
    ASSERT_TRUE(ProcessUntil([&] { return FCollector.Results.size() == 1; }));
    EXPECT_EQ(FCollector.Results.at(0), QVariant(qint64(3)));

    auto memory = Open(QStringLiteral(":memory:"));
    EXPECT_EQ(memory->RunningWorkers(), 0);
    // Never run, yet it arrives: its owner is not left waiting.
    Count(*memory);
    ASSERT_TRUE(ProcessUntil([&] { return FCollector.Results.size() == 2; }));
    // An invalid value tells a task that did not run from one that counted zero rows.
    EXPECT_FALSE(FCollector.Results.at(1).isValid());

    database->SetConnected(false);
    // Checked with no events handled in between: the workers have to be gone by the time
    // SetConnected returns.
    EXPECT_EQ(database->RunningWorkers(), 0);
    EXPECT_TRUE(database->WatchedFiles().isEmpty());
}

TEST_P(TDLSQLiteDatabaseExtTest, AKeyChangeRestartsTheWorkersAndTheirTasksStillArrive)
{
    if (!Library().Codec) {
        GTEST_SKIP() << "this library has no encryption";
    }
    const QByteArray key("first key");
    auto database = Open(CreateFile(QStringLiteral("keyed.db"), key), key);
    // The recursion yields the numbers 1 to ALimit, so the answer equals the limit: a limit of 3
    // gives the rows 1, 2, 3 and the count 3. The limit thus sets both the running time and the
    // expected value.
    const auto countTo = [&](qint64 ALimit) {
        database->RunAsyncTask(new TQueryTask(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 "
                                                             "from c where x < %1) select count(*) from c")
                                                  .arg(ALimit),
                                              {&FCollector, &TCollector::Finished}));
    };
    // Every worker has its connection open and its schema read before the key is set.
    for (int i = 0; i < TDLSQLiteDatabaseExt::WorkerCount; ++i) {
        Count(*database);
    }
    ASSERT_TRUE(ProcessUntil([&] { return FCollector.Results.size() == TDLSQLiteDatabaseExt::WorkerCount; }));
    FCollector.Results.clear();
    countTo(3000000);
    const QString counting = QStringLiteral("select count(*) from c");
    // Waits until the lock watch lists the counting query, so the key is set while that query is
    // under way and not while it is still queued. Only the end of What is compared, as other text
    // may stand before the SQL.
    ASSERT_TRUE(ProcessUntil([&] {
        const QList<TLockHold> holds = LockWatch().Snapshot();
        return std::any_of(holds.begin(), holds.end(),
                           [&](const TLockHold &AHold) { return AHold.What.endsWith(counting); });
    }));
    Settle(100);
    // This is the key the database was opened with, so the running count must not lose its result:
    // it still has to deliver all 3000000. The different key further down ends its task with an
    // invalid value instead.
    database->SetEncryptionKeys(QStringLiteral("main"), key);
    // The restarted count runs all over again: under a thread checker on a busy
    // machine that takes more than the usual wait.
    ASSERT_TRUE(ProcessUntil([&] { return FCollector.Results.size() == 1; }, 4 * WaitMs));
    EXPECT_EQ(FCollector.Results.at(0), QVariant(qint64(3000000))) << "the same key restarted the workers";
    FCollector.Results.clear();

    // Far too long to finish: only the restart ends it.
    countTo(Q_INT64_C(1) << 40);
    // Gives a worker time to take up the count of 1 << 40, or 1,099,511,627,776, rows before the
    // key changes.
    Settle(50);
    database->SetEncryptionKeys(QStringLiteral("main"), QByteArray("second key"));
    // Ten seconds is far less than that count needs, so a result within the limit can only come
    // from the task being cut short.
    ASSERT_TRUE(ProcessUntil([&] { return FCollector.Results.size() == 1; }, 10000))
        << "the interrupted task never arrived";
    EXPECT_FALSE(FCollector.Results.at(0).isValid());
    EXPECT_EQ(database->RunningWorkers(), TDLSQLiteDatabaseExt::WorkerCount);
    // A valid 3 needs a worker that can still decrypt the file after the key change, so this
    // checks more than the number of running workers.
    Count(*database);
    ASSERT_TRUE(ProcessUntil([&] { return FCollector.Results.size() == 2; }));
    EXPECT_EQ(FCollector.Results.at(1), QVariant(qint64(3))) << "the new workers read with the new key";
}

TEST_P(TDLSQLiteDatabaseExtTest, AttachedFilesAndTheirLogsAreWatched)
{
    const QString main = CreateFile(QStringLiteral("main.db"));
    const QString other = CreateFile(QStringLiteral("other.db"));
    auto database = Open(main);
    // The log is listed right after its database, even though CreateFile left this file in delete
    // mode and it has no log in use.
    EXPECT_EQ(database->WatchedFiles(), (QStringList{main, main + "-wal"}));
    database->Execute(QStringLiteral("attach '%1' as aux").arg(other));
    // Compared straight after Execute without handling events, so the list has to be up to date
    // when the attach returns. The same goes for the detach below.
    EXPECT_EQ(database->WatchedFiles(), (QStringList{main, main + "-wal", other, other + "-wal"}));
    database->Execute(QStringLiteral("detach aux"));
    EXPECT_EQ(database->WatchedFiles(), (QStringList{main, main + "-wal"}));
}

TEST_P(TDLSQLiteDatabaseExtTest, AnotherProcesssWritesLeadToOneChangeCheck)
{
    // The two modes touch different files: in delete mode a commit changes the database file,
    // while in WAL mode it is first appended to the -wal file. The mode is also the file name, so
    // the passes do not share a database.
    for (const QString &mode : {QStringLiteral("delete"), QStringLiteral("wal")}) {
        SCOPED_TRACE(mode.toStdString());
        const QString file = CreateFile(mode + QStringLiteral(".db"), QByteArray(), mode);
        auto database = Open(file);
        int changes = 0;
        database->OnChange = [&](TDLSQLiteDatabase *) { ++changes; };
        // Sets the starting point. Notices caused by opening the file get 400 ms to arrive and are
        // then dropped by zeroing the counter.
        database->CheckForChanges();
        Settle(400);
        changes = 0;
        // There is no transaction around the three inserts, so SQLite commits each by itself, and
        // the three commits must be reported as one change.
        WriteFromOtherProcess(file, QStringLiteral("insert into t values (10); insert into t values (11); "
                                                   "insert into t values (12)"));
        ASSERT_TRUE(ProcessUntil([&] { return changes > 0; }, 10000)) << "the outside write went unnoticed";
        // ProcessUntil stops at the first notice. Without this further wait a second one would
        // come too late to be counted, and the check for exactly 1 would prove little.
        Settle(600);
        EXPECT_EQ(changes, 1);
    }
}

// A check that finds the file locked by another connection answers at once and
// comes back, so a commit it could not read yet is still heard of, without
// another write to wake it.
TEST_P(TDLSQLiteDatabaseExtTest, AChangeCheckThatFindsTheFileLockedComesBack)
{
    const QString file = CreateFile(QStringLiteral("locked.db"));
    auto database = Open(file);
    // Two checks that each sat out this timeout would take 120 seconds, so reaching two busy
    // checks within 10 seconds shows that they do not wait for the lock.
    database->Execute(QStringLiteral("pragma busy_timeout = 60000"));
    int changes = 0;
    database->OnChange = [&](TDLSQLiteDatabase *) { ++changes; };
    database->CheckForChanges();
    changes = 0;
    TDLSQLiteDatabase other;
    other.SetFileName(file);
    other.SetConnected(true);
    // This insert commits on its own before the exclusive transaction starts. No events are
    // handled between the two, so the database first looks when the file is already locked.
    other.Execute(QStringLiteral("insert into t values (20)"));
    other.Execute(QStringLiteral("begin exclusive"));
    // One busy check could be the answer to the write itself; the second shows that the check
    // repeats while the lock is held.
    ASSERT_TRUE(ProcessUntil([&] { return database->BusyChangeChecks() >= 2; }, 10000))
        << "the check waited for the lock";
    EXPECT_EQ(changes, 0);
    // The transaction wrote nothing, so this only releases the lock. The change reported next is
    // the earlier insert, found by a repeated check.
    other.Execute(QStringLiteral("commit"));
    ASSERT_TRUE(ProcessUntil([&] { return changes > 0; }, 10000)) << "the commit went unnoticed";
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("pragma busy_timeout")), QStringLiteral("60000"))
        << "the user's wait is put back";
}

TEST_P(TDLSQLiteDatabaseExtTest, ListsLoadedExtensionsOnce)
{
    auto database = Open(CreateFile(QStringLiteral("ext.db")));
    database->SetLoadExtensionEnabled(true);
    int loads = 0;
    database->OnLoadExtension = [&](TDLSQLiteDatabase *) { ++loads; };
    const QString answer = QFileInfo(SQLiteTestPaths::AnswerExtension()).absoluteFilePath();
    database->LoadExtension(answer, QStringLiteral("answer_init"));
    // The same file and entry point again: it must neither raise the event nor add a second list
    // entry.
    database->LoadExtension(answer, QStringLiteral("answer_init"));
    EXPECT_EQ(loads, 1);
    ASSERT_EQ(database->Extensions()->Count(), 1);
    EXPECT_FALSE(database->Extensions()->Items(0)->Auto());
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select answer()")).toInt(), 42);

    EXPECT_THROW(database->LoadExtension(FFolder.FilePath(QStringLiteral("missing.so")), QString()), ECustomException);
    // A failed load throws and leaves the list as it was.
    EXPECT_EQ(database->Extensions()->Count(), 1);

    // Only what the user loaded through the program is reloaded at the next start.
    TExtensionList remembered;
    database->GetRememberableExtensions(remembered);
    ASSERT_EQ(remembered.Count(), 1);
    EXPECT_EQ(remembered.Items(0)->FileName(), answer);
}

// Fault pinned: the open enabled SQL's load_extension() on every connection, so
// a view or a script could load native code.
TEST_P(TDLSQLiteDatabaseExtTest, SQLCannotLoadAnExtensionEvenWhereTheProgramMay)
{
    // A connection that never loaded the extension, so answer() can only come from the statement.
    auto fresh = Open(CreateFile(QStringLiteral("fresh.db")));
    ASSERT_TRUE(fresh->LoadExtensionEnabled()) << "the program's own loading stays open";
    const QString answer = QFileInfo(SQLiteTestPaths::AnswerExtension()).absoluteFilePath();
    // Both forms of the SQL function are tried, with and without a named entry point, since either
    // could load the file.
    for (const QString &sql : {QStringLiteral("select load_extension('%1', 'answer_init')").arg(answer),
                               QStringLiteral("select load_extension('%1')").arg(answer)}) {
        // Refused as shut, not for a missing file or a function already there.
        try {
            fresh->Execute(sql);
            ADD_FAILURE() << "loaded: " << sql.toStdString();
        } catch (const ECustomException &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QLatin1String("not authorized"))) << error.what();
        }
    }
    EXPECT_THROW(fresh->QuerySingleValue(QStringLiteral("select answer()")), ECustomException) << "nothing was loaded";
    EXPECT_EQ(fresh->Extensions()->Count(), 0);
    // The refused statements must not have shut the program's own way of loading on this same
    // connection.
    fresh->LoadExtension(answer, QStringLiteral("answer_init"));
    EXPECT_EQ(fresh->QuerySingleValue(QStringLiteral("select answer()")).toInt(), 42);
}

TEST_P(TDLSQLiteDatabaseExtTest, AnEnginesConnectionGetsTheUsersCollationsAndExtensions)
{
    // A table in a collation nothing registers: only the generic collations read it in order.
    const QString file = CreateFile(QStringLiteral("user.db"));
    {
        // The inner block ends this connection before the next one opens the file, so the
        // collation setting has to be made anew there.
        auto writer = Open(file);
        writer->SetAutoInstallGenericCollations(true);
        writer->Execute(
            QStringLiteral("create table m(a text collate mystery); insert into m values ('b'), ('A'), ('c')"));
    }
    auto user = Open(file);
    user->SetAutoInstallGenericCollations(true);
    const QString answer = QFileInfo(SQLiteTestPaths::AnswerExtension()).absoluteFilePath();
    user->LoadExtension(answer, QStringLiteral("answer_init"));
    // Taken after the collation setting and the extension load, so that the traits include both.
    const TConnectionTraits traits = TConnectionTraits::Of(*user);
    // The inner select sorts by the column's own collation and the outer one joins the values, so
    // b, A, c becomes Abc. With the collation unknown the query fails instead of giving another
    // order.
    const QString ordered = QStringLiteral("select group_concat(a, '') from (select a from m order by a)");

    // One of the program's connections.
    TDLSQLiteDatabase engine;
    engine.SetFileName(file);
    // Prepare comes before Open and LoadExtensions after it, because an extension can only be
    // loaded into an open connection.
    traits.Prepare(engine);
    engine.Open();
    // The returned list holds notes on extensions that failed, so an empty one means success.
    EXPECT_EQ(traits.LoadExtensions(engine), QStringList());
    EXPECT_EQ(engine.QuerySingleValue(QStringLiteral("select answer()")).toInt(), 42);
    EXPECT_EQ(engine.QuerySingleValue(ordered), QStringLiteral("Abc"));
    EXPECT_THROW(engine.Execute(QStringLiteral("select load_extension('%1', 'answer_init')").arg(answer)),
                 ECustomException)
        << "SQL stays shut on it";

    // A handle the library opened for code of its own.
    sqlite3 *raw = nullptr;
    ASSERT_EQ(Driver().sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Gives "error" when the statement cannot be prepared or yields no row. The text is copied
    // before sqlite3_finalize, which ends the life of the column's pointer; finalizing a null
    // statement does nothing.
    const auto firstValue = [&](const char *ASQL) {
        sqlite3_stmt *stmt = nullptr;
        QString value = QStringLiteral("error");
        if (Driver().sqlite3_prepare_v2(raw, ASQL, -1, &stmt, nullptr) == SQLITE_OK &&
            Driver().sqlite3_step(stmt) == SQLITE_ROW) {
            value = QString::fromUtf8(reinterpret_cast<const char *>(Driver().sqlite3_column_text(stmt, 0)));
        }
        Driver().sqlite3_finalize(stmt);
        return value;
    };
    EXPECT_EQ(firstValue("select answer()"), QStringLiteral("error")) << "nothing before the traits";
    EXPECT_EQ(traits.ApplyTo(Driver(), raw, false), QStringList());
    EXPECT_EQ(firstValue("select answer()"), QStringLiteral("42"));
    EXPECT_EQ(firstValue(ordered.toUtf8().constData()), QStringLiteral("Abc"));
    EXPECT_EQ(firstValue("select load_extension('x.so')"), QStringLiteral("error"));
    // firstValue finalizes its statements, so none is left open here; sqlite3_close would
    // otherwise refuse with SQLITE_BUSY.
    Driver().sqlite3_close(raw);

    // An extension gone since the user loaded it is named; the rest still comes.
    TConnectionTraits gone = traits;
    // Added to a copy, so the traits used above stay unchanged.
    gone.AddExtension({FFolder.FilePath(QStringLiteral("gone.so")), QString(), false});
    TDLSQLiteDatabase other;
    other.SetFileName(file);
    gone.Prepare(other);
    other.Open();
    const QStringList notes = gone.LoadExtensions(other);
    // One note for two extensions: the one that loads is not mentioned, and the missing one is
    // named by its file name without the folder.
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first().startsWith(QStringLiteral("The extension gone.so could not be loaded: ")))
        << notes.first().toStdString();
    EXPECT_EQ(other.QuerySingleValue(QStringLiteral("select answer()")).toInt(), 42);
}

// A TEST_P suite has no parameters of its own, so without this instantiation none of the tests
// above would run.
INSTANTIATE_SQLITE_LIBRARY_TEST(TDLSQLiteDatabaseExtTest);
