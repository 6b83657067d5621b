// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.LockWatch.h"

#include "dataset/Korrin.Data.StorageSettings.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"

#include "system/ClassRegistry.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.DebugSwitches.h"
#include "system/Korrin.System.Logging.LogFile.h"
#include "system/Korrin.System.Logging.h"
#include "system/MainThreadBusy.h"
#include "system/Tessaly.Folders.h"

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

namespace {

// A dataset stand-in: keeps one statement of its connection stepped into its rows.
class TTestHolder : public IDLCursorHolder {
public:
    // One step leaves the query standing on its first row, which is what keeps the read of the
    // file open. The query must therefore return a row: over an empty table the step would finish
    // at once and there would be no read left to release.
    TTestHolder(TDLSQLiteDatabase &ADatabase, const QString &ASQL) : FDatabase(ADatabase)
    {
        FDatabase.PrepareChecked(ASQL, FStmt);
        FDatabase.Step(FStmt);
        FDatabase.RegisterCursorHolder(this);
    }
    // Unregistering comes first, so that the connection has no pointer to a holder that is going
    // away, then the statement is finalized. A test that sets Loading must clear it again before
    // this point, because ReleaseCursor keeps the statement of a loading holder, and an
    // unfinalized statement outlives the holder on the connection.
    ~TTestHolder() override
    {
        FDatabase.UnregisterCursorHolder(this);
        ReleaseCursor();
    }
    void ReleaseCursor() override
    {
        // Counts calls, not finalizations: a call refused because of Loading counts too. The tests
        // read it to tell how often the connection asked, while StatementHandle tells whether the
        // statement really went.
        ++Releases;
        // The null check makes repeated releases harmless, as the destructor calls this again
        // after the connection may already have done so. While Loading is set the handle stays
        // valid, the way a dataset in the middle of fetching rows could not give it up.
        if (FStmt && !Loading) {
            FDatabase.SQLite3Driver()->sqlite3_finalize(FStmt);
            FStmt = nullptr;
        }
    }
    bool IsLoading() override { return Loading; }
    // Null once the cursor has been let go, which is how the tests see that a release took place.
    sqlite3_stmt *StatementHandle() override { return FStmt; }

    // Set by the test itself to play a dataset that is still fetching; IsLoading hands it to the
    // connection.
    bool Loading = false;
    int Releases = 0;

private:
    // A plain reference: the connection has to outlive the holder, so tests declare the holder
    // after the connection and it is destroyed first.
    TDLSQLiteDatabase &FDatabase;
    sqlite3_stmt *FStmt = nullptr;
};

} // namespace

// The fixture gives each test its own temporary folder and small helpers that open connections
// through the class under test. Autocommit, TxnState and Defensive ask the SQLite library directly
// instead, so a test can compare what the class believes with what the library says about the same
// handle.
class TDLSQLiteDatabaseTest : public SQLiteLibraryTest {
protected:
    // A new database file with one table t(a); closed again.
    QString CreateFile(const QString &AName, const QByteArray &AKey = QByteArray())
    {
        TDLSQLiteDatabase database;
        database.SetFileName(FFolder.FilePath(AName));
        // The arguments are the auto-vacuum mode, the page size, the text encoding and the key, as
        // CreateKeepsPageSizeAndEncodingWithAutoVacuum reads them back. An empty key makes a plain
        // file. The connection is a local, so its destructor closes the file before the caller
        // opens it.
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), AKey);
        database.Execute(QStringLiteral("create table t(a)"));
        return database.FileName();
    }
    std::unique_ptr<TDLSQLiteDatabase> Open(const QString &AFileName, const QByteArray &AKey = QByteArray())
    {
        auto database = std::make_unique<TDLSQLiteDatabase>();
        database->SetFileName(AFileName);
        // The key has to be in place before the connect, since the connect already reads the file
        // and an encrypted one is unreadable without it. For plain files the empty default is set,
        // which means no key.
        database->SetEncryptionKeys(QStringLiteral("main"), AKey);
        database->SetConnected(true);
        return database;
    }
    std::unique_ptr<TDLSQLiteDatabase> OpenMemory() { return Open(QStringLiteral(":memory:")); }
    // SQLite answers 1 outside a transaction and 0 inside one, whether BEGIN or an outermost
    // SAVEPOINT opened it.
    int Autocommit(TDLSQLiteDatabase &ADatabase) { return Driver().sqlite3_get_autocommit(ADatabase.Handle()); }
    // With a null schema name SQLite reports the highest state over all databases of the
    // connection: none, read or write.
    int TxnState(TDLSQLiteDatabase &ADatabase) { return Driver().sqlite3_txn_state(ADatabase.Handle(), nullptr); }
    bool Defensive(TDLSQLiteDatabase &ADatabase)
    {
        int value = -1;
        // A negative new value leaves the setting as it is and only has the current one written to
        // value. Since value starts at -1, a call that fails reads as not defensive instead of
        // passing by accident.
        Driver().sqlite3_db_config(ADatabase.Handle(), 1010, -1, &value);
        return value == 1;
    }

    TempFolder FFolder;
};

// ---------------------------------------------------------------------------
// Lifecycle

TEST_P(TDLSQLiteDatabaseTest, OpensMemoryWithConnectPragmas)
{
    auto database = OpenMemory();
    // Most of the following checks are about what the connect itself set up: foreign keys on,
    // short column names, extension loading allowed and defensive mode on. Nothing in the test
    // switches these on, so a change in the connect sequence shows here first.
    EXPECT_EQ(database->Status(), TDatabaseStatus::dsConnected);
    EXPECT_TRUE(database->SupportsDataType(TFieldType::ftWideMemo));
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("pragma foreign_keys")), QStringLiteral("1"));
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("pragma full_column_names")), QStringLiteral("0"));
    EXPECT_TRUE(database->LoadExtensionEnabled());
    EXPECT_TRUE(Defensive(*database));
    EXPECT_EQ(database->GetDatabases(), QStringList{QStringLiteral("main=")});
    EXPECT_EQ(database->SavepointCount(), 0) << "the savepoint probe leaves nothing open";
    database->SetConnected(false);
    EXPECT_FALSE(database->LoadExtensionEnabled() && database->Connected());
    EXPECT_TRUE(database->GetDatabases().isEmpty());
    // Closed, :memory: reports dsUnavailable, whereas a closed connection to an existing file
    // reports dsDisconnected, as the status test below expects.
    EXPECT_EQ(database->Status(), TDatabaseStatus::dsUnavailable);

    // Any letter case of the name is the in-memory database, never a file.
    struct TInFolder {
        // The member initializer runs before the constructor body, so Saved holds the old
        // directory by the time the body changes it. The destructor restores it even if the scope
        // is left by an exception, which matters because the current directory belongs to the
        // whole process.
        const QString Saved = QDir::currentPath();
        explicit TInFolder(const QString &AFolder) { QDir::setCurrent(AFolder); }
        ~TInFolder() { QDir::setCurrent(Saved); }
    };
    {
        // A relative name taken for a file would be created in the current directory, so that is
        // moved to the still empty test folder first. Creating a table makes SQLite write, since a
        // file that is merely opened may stay uncreated or unnoticed until then.
        const TInFolder inFolder(FFolder.Path());
        auto upper = Open(QStringLiteral(":MEMORY:"));
        upper->Execute(QStringLiteral("create table t(a)"));
    }
    EXPECT_TRUE(QDir(FFolder.Path()).entryList(QDir::Files).isEmpty());
}

// A plain TEST, not a TEST_P: it opens no connection and so does not depend on which SQLite
// library is loaded.
TEST(TDLSQLiteDatabaseClass, IsMadeByClassName)
{
    // Regression: the class was never registered, so nothing could make one by name.
    SQLiteDatabase::RegisterClasses();
    // The name is looked up in lower case on purpose, so the registry has to match class names
    // without regard to case.
    const QMetaObject *found = ClassRegistry::FindClass(QStringLiteral("tdlsqlitedatabase"));
    ASSERT_EQ(found, &TDLSQLiteDatabase::staticMetaObject);
    // The creator hands back a bare QObject; the cast on the next line proves that the object is
    // really of the registered class and not only something with its meta object.
    const std::unique_ptr<QObject> made = ClassRegistry::FindCreator(found)();
    EXPECT_NE(qobject_cast<TDLSQLiteDatabase *>(made.get()), nullptr);
}

// Goes through three ways a connect can be refused: no file, a file that is no SQLite 3 database,
// and a database whose schema cannot be parsed. Status tells them apart afterwards, dsUnavailable
// for the absent file and dsAccessError for one that is there but could not be used.
TEST_P(TDLSQLiteDatabaseTest, RefusesMissingAndForeignFiles)
{
    const QString missing = FFolder.FilePath(QStringLiteral("missing.db"));
    TDLSQLiteDatabase database;
    database.SetFileName(missing);
    ESQLiteException error = CatchSQLite([&] { database.SetConnected(true); });
    EXPECT_TRUE(error.Message().startsWith(QStringLiteral("File ") + missing + QStringLiteral(" does not exist")));
    EXPECT_TRUE(error.IsFatal());
    EXPECT_EQ(database.Status(), TDatabaseStatus::dsUnavailable);

    struct TCase {
        const char *Name;
        QByteArray Header;
        QString Message;
    };
    // Both headers are padded to 1024 bytes, beyond the 100-byte header of a SQLite 3 file. The
    // padding matters because SQLite takes an empty file for a new database, so a file needs real
    // foreign content to be refused.
    const TCase cases[] = {
        {"v2.db", QByteArray("** This file contains an SQLite 2.1 database **").leftJustified(1024, '\0'),
         QStringLiteral("Database version is not supported")},
        {"text.db", QByteArray("just some text, not a database").leftJustified(1024, 'x'),
         QStringLiteral("file is not a database")},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        TDLSQLiteDatabase foreign;
        foreign.SetFileName(FFolder.WriteFile(QString::fromLatin1(test.Name), test.Header));
        error = CatchSQLite([&] { foreign.SetConnected(true); });
        // 26 is SQLITE_NOTADB. The version 2 file carries the same code as the text file but a
        // message of its own, so the message is what tells the user that the file is merely too
        // old.
        EXPECT_EQ(error.GetParam(QStringLiteral("ErrorCode")), QStringLiteral("26"));
        EXPECT_TRUE(error.Message().startsWith(test.Message)) << error.Message().toStdString();
        // The error names the file, never the query the program read it with.
        EXPECT_TRUE(error.Message().contains(foreign.FileName())) << error.Message().toStdString();
        EXPECT_FALSE(QString::fromUtf8(error.what()).contains(QStringLiteral("sqlite_master"))) << error.what();
        EXPECT_TRUE(error.IsFatal());
        EXPECT_FALSE(foreign.Connected());
        EXPECT_EQ(foreign.Status(), TDatabaseStatus::dsAccessError);
    }

    // A schema the library cannot read: named with its file, as damage (the window offers a recovery on it).
    const QString damaged = CreateFile(QStringLiteral("damaged.db"));
    // The schema row is overwritten with SQL that does not parse. The connection is a temporary
    // and closes at the end of this statement, so the next one has to read the broken schema from
    // the file instead of using one already in memory.
    Open(damaged)->Execute(QStringLiteral(
        "pragma writable_schema = on; update sqlite_master set sql = 'create table t(' where name = 't'"));
    TDLSQLiteDatabase broken;
    broken.SetFileName(damaged);
    error = CatchSQLite([&] { broken.SetConnected(true); });
    // The low byte of an extended result code is its primary code, and 11 is SQLITE_CORRUPT. An
    // extended code such as 267, which is 11 + 256, would pass too.
    EXPECT_EQ(error.GetParam(QStringLiteral("ErrorCode")).toInt() & 0xFF, 11) << error.what();
    EXPECT_TRUE(error.Message().contains(QStringLiteral("malformed database schema"))) << error.what();
    EXPECT_TRUE(error.Message().contains(damaged)) << error.what();
    EXPECT_FALSE(QString::fromUtf8(error.what()).contains(QStringLiteral("sqlite_master"))) << error.what();
}

TEST_P(TDLSQLiteDatabaseTest, ReadsTheFileHeaderVersion)
{
    struct TCase {
        const char *Name;
        QByteArray Bytes;
        int Version;
    };
    // The version 3 signature counts only at the very start: one space before it gives 0. The
    // version 2 text may stand further in. At offset 30, ending at byte 38, it is found, and at
    // offset 50 it is not, so only a leading stretch of the file is searched.
    const TCase cases[] = {
        {"v3.db", QByteArray("SQLite format 3").append('\0'), 3},
        {"short.db", "SQLite 2", 2},
        {"inside.db", QByteArray(30, ' ') + "SQLite 2", 2},
        {"late.db", QByteArray(50, ' ') + "SQLite 2", 0},
        {"v3late.db", " SQLite format 3", 0},
        {"empty.db", QByteArray(), 0},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        EXPECT_EQ(TDLSQLiteDatabase::SQLiteFileVersion(FFolder.WriteFile(QString::fromLatin1(test.Name), test.Bytes)),
                  test.Version);
    }
    // Whatever cannot be read gives 0, the same answer as an unknown or empty file. Callers get no
    // exception and cannot tell these cases apart by the number alone.
    EXPECT_EQ(TDLSQLiteDatabase::SQLiteFileVersion(FFolder.FilePath(QStringLiteral("missing.db"))), 0);
    EXPECT_EQ(TDLSQLiteDatabase::SQLiteFileVersion(FFolder.Path()), 0) << "a folder cannot be read";
}

TEST_P(TDLSQLiteDatabaseTest, ReportsStatusAndForgetsTheEncodingAfterEncodingStatements)
{
    const QString file = CreateFile(QStringLiteral("status.db"));
    TDLSQLiteDatabase database;
    database.SetFileName(file);
    EXPECT_EQ(database.Status(), TDatabaseStatus::dsDisconnected);
    // The file is moved away and back without the connection knowing, which shows that Status
    // looks at the disk when asked. It combines this with the remembered outcome of the last
    // connect: absent gives dsUnavailable, back again after a failed connect gives dsAccessError.
    QFile::rename(file, file + QStringLiteral(".away"));
    EXPECT_THROW(database.SetConnected(true), ESQLiteException);
    EXPECT_EQ(database.Status(), TDatabaseStatus::dsUnavailable);
    QFile::rename(file + QStringLiteral(".away"), file);
    EXPECT_EQ(database.Status(), TDatabaseStatus::dsAccessError) << "the last connect failed";
    database.SetConnected(true);
    EXPECT_EQ(database.Status(), TDatabaseStatus::dsConnected);
    database.SetConnected(false);
    EXPECT_EQ(database.Status(), TDatabaseStatus::dsDisconnected) << "a good connect clears the failure";

    auto memory = OpenMemory();
    EXPECT_EQ(memory->Encoding(), QStringConverter::Utf8);
    memory->Execute(QStringLiteral("pragma encoding = 'UTF-16be'"));
    EXPECT_EQ(memory->Encoding(), QStringConverter::Utf16BE);
    memory->SetConnected(false);
    EXPECT_EQ(memory->Encoding(), QStringConverter::Utf8) << "closed";
}

// Execute asks about each statement once, however many of its steps (the
// cursor release, prepare, run and bookkeeping) need the answer, and a text run
// again and again (from the same string or another of the same text) only the first time.
TEST_P(TDLSQLiteDatabaseTest, InspectsEachStatementOnce)
{
    // Passes each question on to the real parser, so statements behave as usual and only the
    // number of questions is recorded. The counter is mutable because Inspect is const.
    class TCountingInspector : public ISQLiteStatementInspector {
    public:
        TStatementFacts Inspect(const QString &ASQL) const override
        {
            ++Calls;
            return FInner.Inspect(ASQL);
        }
        mutable int Calls = 0;

    private:
        TParserStatementInspector FInner;
    };
    auto inspector = std::make_shared<TCountingInspector>();
    SQLiteStatementFacts::SetInspector(inspector);
    // The inspector is set for the whole process, so it has to be taken out again when the test
    // ends, also by an exception. The guard is declared before the connection and is thus
    // destroyed after it, so the connection closes with an inspector still in place.
    struct TRestore {
        ~TRestore() { SQLiteStatementFacts::SetInspector(nullptr); }
    } restore;
    auto database = OpenMemory();
    // Connecting runs statements of its own, so the count starts again from 0 once the connection
    // is open.
    inspector->Calls = 0;
    database->Execute(QStringLiteral("create table a(x); insert into a values (1); savepoint s; "
                                     "pragma writable_schema = 0; release s; select x from a; drop table a"));
    EXPECT_EQ(inspector->Calls, 7);
    EXPECT_EQ(database->Savepoints().Count(), 0);
    database->Execute(QStringLiteral("create table b(x, y)"));
    inspector->Calls = 0;
    const QString insert = QStringLiteral("insert into b values (?, ?)");
    for (int i = 0; i < 10; ++i) {
        // Odd rounds pass the same string, even rounds a fresh copy with a buffer of its own.
        // Exactly one question over all ten rounds therefore requires that kept facts are found by
        // the content of the text, not only by the address of its buffer.
        database->Execute(i % 2 ? insert : QString(insert.data(), insert.size()),
                          {Variant(i), Variant(QStringLiteral("v"))});
    }
    EXPECT_EQ(inspector->Calls, 1);
    // Facts kept from one inspector are not taken for those of the next.
    auto next = std::make_shared<TCountingInspector>();
    SQLiteStatementFacts::SetInspector(next);
    database->Execute(insert, {Variant(10), Variant(QStringLiteral("v"))});
    // The text was already known, yet the new inspector is asked once: changing the inspector
    // makes the kept answers stale. The row count below is then the 10 rows of the loop plus this
    // one.
    EXPECT_EQ(next->Calls, 1);
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from b")), QStringLiteral("11"));
}

// Page size, auto-vacuum and encoding are fixed in the file when its first page is written, so
// CreateDatabase has to apply them before anything else writes. The values differ from those of
// CreateFile, and a second connection reads them from the file, so they cannot come from what the
// creating connection remembers.
TEST_P(TDLSQLiteDatabaseTest, CreateKeepsPageSizeAndEncodingWithAutoVacuum)
{
    const QString file = FFolder.FilePath(QStringLiteral("new.db"));
    {
        TDLSQLiteDatabase database;
        database.SetFileName(file);
        database.CreateDatabase(1, 8192, QStringLiteral("UTF-16le"), QByteArray());
        database.Execute(QStringLiteral("create table t(a)"));
        // Messages go on after a carriage return with further details, so section cuts out the
        // first line for an exact comparison. Other tests here do the same.
        EXPECT_EQ(CatchSQLite([&] { database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray()); })
                      .Message()
                      .section(u'\r', 0, 0),
                  QStringLiteral("Already connected"));
    }
    auto database = Open(file);
    EXPECT_EQ(database->DatabaseParams().PageSize(), 8192);
    EXPECT_EQ(database->DatabaseParams().AutoVacuum(), 1);
    EXPECT_EQ(database->DatabaseParams().Encoding(), QStringLiteral("UTF-16le"));
    EXPECT_EQ(database->Encoding(), QStringConverter::Utf16LE);
    EXPECT_EQ(database->PageSize(), 8192);
    EXPECT_GT(database->PageCount(), 0);
    database->SetConnected(false);

    TDLSQLiteDatabase again;
    again.SetFileName(file);
    const ESQLiteException error =
        CatchSQLite([&] { again.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray()); });
    EXPECT_TRUE(error.Message().startsWith(QStringLiteral("File ") + file + QStringLiteral(" already exists")));
}

TEST_P(TDLSQLiteDatabaseTest, FailedCreateLeavesNoFileBehind)
{
    const QString file = FFolder.FilePath(QStringLiteral("new.db"));
    // Regression: the file the failed attempt created refused the next one ("already exists").
    const auto fail = [&](const QByteArray &AKey, int APageSize) {
        TDLSQLiteDatabase database;
        database.SetFileName(file);
        EXPECT_THROW(database.CreateDatabase(0, APageSize, QStringLiteral("UTF-8"), AKey), ESQLiteException);
        EXPECT_FALSE(database.Connected());
        EXPECT_FALSE(QFileInfo::exists(file));
    };
    // 1000 is no power of two, so it is no page size SQLite accepts, and the creation has to fail
    // after the attempt has begun. The lambda then checks that neither a connection nor a file is
    // left, so the next attempt with the same name starts clean.
    fail(QByteArray(), 1000);
    // Only a library without a codec can be expected to refuse a key; with one, the same call
    // would succeed and create the file.
    if (!Library().Codec) {
        fail("key", 4096);
    }
    TDLSQLiteDatabase database;
    database.SetFileName(file);
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    EXPECT_TRUE(database.Connected());
    // Created without a connect, the database list is still empty; main is there all the same.
    EXPECT_TRUE(database.IsAttachedSchema(QStringLiteral("main")));
    EXPECT_TRUE(database.GetDatabases().isEmpty());
    // A file that was there before is never removed.
    database.SetConnected(false);
    EXPECT_THROW(database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray()), ESQLiteException);
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST_P(TDLSQLiteDatabaseTest, OpensFileNamesLiterallyNotAsURIs)
{
    const QString saved = QDir::currentPath();
    // The name has to start with "file:" and so must be relative, which makes the current
    // directory decide where the file lands. The test stops here if the directory cannot be
    // changed, since it would otherwise write somewhere else.
    ASSERT_TRUE(QDir::setCurrent(FFolder.Path()));
    {
        TDLSQLiteDatabase database;
        database.SetFileName(QStringLiteral("file:plain.db"));
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        database.Execute(QStringLiteral("create table t(a)"));
    }
    QDir::setCurrent(saved);
    // Read as a URI, the name would have created plain.db. The whole name, prefix included, must
    // be on disk instead, and plain.db must not. The paths are absolute, so restoring the
    // directory first does not affect the check.
    EXPECT_TRUE(QFile::exists(FFolder.FilePath(QStringLiteral("file:plain.db"))));
    EXPECT_FALSE(QFile::exists(FFolder.FilePath(QStringLiteral("plain.db"))));
}

TEST_P(TDLSQLiteDatabaseTest, EncryptsCreatesRefusesWrongKeyAndRekeys)
{
    if (!Library().Codec) {
        GTEST_SKIP() << "the library has no codec";
    }
    const QByteArray key("first secret");
    const QString file = CreateFile(QStringLiteral("secret.db"), key);
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // A plain SQLite 3 file starts with this readable signature, so its absence shows that the key
    // reached the file and was not just accepted and dropped.
    EXPECT_FALSE(raw.read(16).startsWith("SQLite format 3")) << "the file is encrypted";
    raw.close();

    TDLSQLiteDatabase wrong;
    wrong.SetFileName(file);
    wrong.SetEncryptionKeys(QStringLiteral("main"), "not the key");
    ESQLiteException error = CatchSQLite([&] { wrong.SetConnected(true); });
    EXPECT_EQ(error.GetParam(QStringLiteral("ErrorCode")), QStringLiteral("26"));
    EXPECT_EQ(error.Message(),
              QStringLiteral("File is encrypted or not a SQLite3 database or encryption key does not match: ") + file);
    EXPECT_TRUE(error.IsFatal());

    {
        auto database = Open(file, key);
        EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from t")), QStringLiteral("0"));
        // On an open connection, setting the key of main re-encrypts the file and does not only
        // store the key. The proof follows after the scope closes: the old key is refused and the
        // new one opens it. An empty schema name asks for the key of main.
        database->SetEncryptionKeys(QStringLiteral("main"), "second secret");
        EXPECT_EQ(database->GetEncryptionKeys(QString()), QByteArray("second secret"));
    }
    EXPECT_THROW(Open(file, key), ESQLiteException);
    auto database = Open(file, "second secret");
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from t")), QStringLiteral("0"));

    // Keys set by pragma are kept as the library reads them, so another
    // connection opens the file with the kept key.
    struct TCase {
        const char *Pragma;
        QByteArray Kept;
    };
    // The kept key is the literal's value, not its spelling: 'it''s' is kept as it's, and the hex
    // digits 61 62 become the bytes "ab". Keeping the raw text would leave a key that no longer
    // opens the file, which the second connection in the loop checks.
    const TCase cases[] = {{"pragma rekey = 'it''s'", "it's"}, {"pragma hexrekey = '6162'", "ab"}};
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Pragma);
        database->Execute(QString::fromLatin1(test.Pragma));
        EXPECT_EQ(database->GetEncryptionKeys(QStringLiteral("main")), test.Kept);
        auto other = Open(file, database->GetEncryptionKeys(QStringLiteral("main")));
        EXPECT_EQ(other->QuerySingleValue(QStringLiteral("select count(*) from t")), QStringLiteral("0"));
    }

    // A key pragma of an attached schema was kept as the key of main.
    const QString auxFile = CreateFile(QStringLiteral("aux.db"), "aux key");
    database->Execute(QStringLiteral("attach '%1' as aux key 'aux key'").arg(auxFile));
    const QByteArray mainKey = database->GetEncryptionKeys(QStringLiteral("main"));
    database->Execute(QStringLiteral("pragma aux.rekey = 'new aux key'"));
    EXPECT_EQ(database->GetEncryptionKeys(QStringLiteral("main")), mainKey);
    EXPECT_EQ(database->GetEncryptionKeys(QStringLiteral("aux")), QByteArray("new aux key"));
    auto aux = Open(auxFile, database->GetEncryptionKeys(QStringLiteral("aux")));
    EXPECT_EQ(aux->QuerySingleValue(QStringLiteral("select count(*) from t")), QStringLiteral("0"));
}

TEST_P(TDLSQLiteDatabaseTest, FallsBackToTheKeyFunctionsTheLibraryHas)
{
    if (!Library().Codec) {
        GTEST_SKIP() << "the library has no codec";
    }
    const QString file = CreateFile(QStringLiteral("keyed.db"), "k");
    // Hides one entry point of the process-wide driver for the scope.
    struct THide {
        decltype(TSQLite3Driver::sqlite3_key) Key;
        decltype(TSQLite3Driver::sqlite3_key_v2) KeyV2;
        decltype(TSQLite3Driver::sqlite3_rekey) Rekey;
        decltype(TSQLite3Driver::sqlite3_rekey_v2) RekeyV2;
        THide()
            : Key(Driver().sqlite3_key), KeyV2(Driver().sqlite3_key_v2), Rekey(Driver().sqlite3_rekey),
              RekeyV2(Driver().sqlite3_rekey_v2)
        {
        }
        // The driver's function pointers are shared by the whole process, so all four are put back
        // whichever of them the test cleared. The guard is declared before the connection and runs
        // after the connection is gone.
        ~THide()
        {
            Driver().sqlite3_key = Key;
            Driver().sqlite3_key_v2 = KeyV2;
            Driver().sqlite3_rekey = Rekey;
            Driver().sqlite3_rekey_v2 = RekeyV2;
        }
    } restore;

    // With sqlite3_key gone the connect still has sqlite3_key_v2 to set the key with, and reading
    // the encrypted table proves that it did.
    Driver().sqlite3_key = nullptr;
    auto database = Open(file, "k");
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from t")), QStringLiteral("0"));

    Driver().sqlite3_rekey_v2 = nullptr;
    // A key for a schema other than main needs the v2 function, which takes a schema name, so this
    // fails although sqlite3_rekey is still there. The error speaks of v2 for that reason; main is
    // only refused further down, once both rekey functions are gone.
    ESQLiteException error = CatchSQLite([&] { database->SetEncryptionKeys(QStringLiteral("aux"), "x"); });
    EXPECT_EQ(error.Message().section(u'\r', 0, 0),
              QStringLiteral("Encryption v2 is not supported by the SQLite library."));
    EXPECT_EQ(database->GetEncryptionKeys(QStringLiteral("aux")), QByteArray("x")) << "stored before the failure";
    Driver().sqlite3_rekey = nullptr;
    error = CatchSQLite([&] { database->SetEncryptionKeys(QStringLiteral("main"), "y"); });
    EXPECT_EQ(error.Message().section(u'\r', 0, 0),
              QStringLiteral("Encryption is not supported by the SQLite library."));
    database->SetConnected(false);

    Driver().sqlite3_key_v2 = nullptr;
    // Now neither function for setting a key is left. The connect must fail as fatal and leave the
    // connection closed, instead of opening the encrypted file without its key.
    error = CatchSQLite([&] { database->SetConnected(true); });
    EXPECT_EQ(error.Message().section(u'\r', 0, 0), QStringLiteral("SQLite library does not support encryption."));
    EXPECT_TRUE(error.IsFatal());
    EXPECT_FALSE(database->Connected());
}

TEST_P(TDLSQLiteDatabaseTest, OpensReadOnlyWhenAsked)
{
    const QString file = CreateFile(QStringLiteral("ro.db"));
    TDLSQLiteDatabase database;
    database.SetFileName(file);
    database.SetLoadExtensionEnabled(true); // closed: no effect
    EXPECT_FALSE(database.LoadExtensionEnabled());
    database.SetOpenReadOnly(true);
    database.SetConnected(true);
    EXPECT_TRUE(database.GetDatabaseReadOnly(QStringLiteral("main")));
    // How the file is opened is decided at the connect, so the read-only flag and the file name
    // are refused while connected instead of being changed without effect.
    EXPECT_THROW(database.SetOpenReadOnly(false), ECustomException);
    EXPECT_EQ(CatchSQLite([&] { database.SetFileName(QStringLiteral("other.db")); }).Message().section(u'\r', 0, 0),
              QStringLiteral("Cannot change FileName while connected"));
    // 8 is SQLITE_READONLY: the library itself turns the write down, so the flag has reached the
    // open call and is more than a note kept by the class.
    EXPECT_EQ(CatchSQLite([&] {
                  database.Execute(QStringLiteral("insert into t values (1)"));
              }).GetParam(QStringLiteral("ErrorCode")),
              QStringLiteral("8"));
}

TEST_P(TDLSQLiteDatabaseTest, KeysNeverShowInEventsOrErrors)
{
    auto database = OpenMemory();
    QStringList seen;
    database->AfterExecute = [&](TDLSQLiteDatabase *, const QString &ASQL) { seen.append(ASQL); };
    database->BeforePrepare = [&](TDLSQLiteDatabase *, const QString &ASQL) { seen.append(ASQL); };
    // Without a codec the attached file is made plain, but the ATTACH text below still carries a
    // key, so its masking and its bookkeeping are tested with either kind of library.
    const QByteArray auxKey = Library().Codec ? QByteArray("pa'ss") : QByteArray();
    const QString attached = CreateFile(QStringLiteral("aux.db"), auxKey);
    // A doubled quote inside the key literal is one quote of the key.
    database->Execute(QStringLiteral("attach '%1' as aux key 'pa''ss'").arg(attached));
    // The schema name is matched without regard to case. The key is kept as the library would read
    // it, with one quote, and is forgotten again when the schema is detached.
    EXPECT_EQ(database->GetEncryptionKeys(QStringLiteral("AUX")), QByteArray("pa'ss"));
    EXPECT_TRUE(database->GetDatabases().contains(QStringLiteral("aux=") + attached));
    database->Execute(QStringLiteral("detach aux"));
    EXPECT_TRUE(database->GetEncryptionKeys(QStringLiteral("aux")).isEmpty());

    const ESQLiteException error =
        CatchSQLite([&] { database->Execute(QStringLiteral("pragma key = 'abc' 'topsecretword'")); });
    QStringList fields;
    error.AddDataFields(fields);
    for (const QString &text : seen + fields + QStringList{error.Message()}) {
        EXPECT_FALSE(text.contains(QStringLiteral("pa's")) || text.contains(QStringLiteral("pa''ss")) ||
                     text.contains(QStringLiteral("topsecretword")))
            << text.toStdString();
    }
    EXPECT_FALSE(seen.isEmpty());

    // A key that reads like a result code leaves the codes alone.
    const QString notADatabase =
        FFolder.WriteFile(QStringLiteral("text.db"), QByteArray("not a database").leftJustified(1024, 'x'));
    // This key is the same text as the result code it provokes. In the SQL it must be masked,
    // while ErrorCode must still read 26, so masking by value may not run over the code fields.
    const ESQLiteException coded =
        CatchSQLite([&] { database->Execute(QStringLiteral("attach '%1' as b key '26'").arg(notADatabase)); });
    EXPECT_EQ(coded.GetParam(QStringLiteral("ErrorCode")), QStringLiteral("26"));
    EXPECT_FALSE(coded.GetParam(QStringLiteral("SQL")).contains(QStringLiteral("26")));

    // The library quotes a file URI, key parameters and all, in its message.
    const ESQLiteException uri = CatchSQLite([&] {
        database->Execute(
            QStringLiteral("attach 'file:%1/missing/x.db?key=uriSecretWord&cipher=x' as c").arg(FFolder.Path()));
    });
    fields.clear();
    uri.AddDataFields(fields);
    for (const QString &text : fields + QStringList{uri.Message()}) {
        EXPECT_FALSE(text.contains(QStringLiteral("uriSecretWord"))) << text.toStdString();
    }
    // Only the key's value is cut from the URI. The other parameter stays readable, so the message
    // remains of use in finding the cause.
    EXPECT_TRUE(uri.Message().contains(QStringLiteral("cipher=x"))) << uri.Message().toStdString();

    // A key bound as a parameter is a reported parameter value.
    TParams bound;
    bound.Add(QString(), TFieldType::ftString, notADatabase);
    bound.Add(QString(), TFieldType::ftString, QStringLiteral("boundSecretWord"));
    // RaiseError is called directly with a code and parameters, without running anything, as only
    // the report matters here. Parameters are numbered from 1 in the field names, so the second
    // one holds the key and reads as ***, with its type still shown.
    const ESQLiteException boundError =
        CatchSQLite([&] { database->RaiseError(SQLITE_NOTADB, QStringLiteral("attach ? as d key ?"), &bound); });
    EXPECT_EQ(boundError.GetParam(QStringLiteral("SQL param 2(text)")), QStringLiteral("***"));
    fields.clear();
    boundError.AddDataFields(fields);
    for (const QString &text : fields + QStringList{boundError.Message()}) {
        EXPECT_FALSE(text.contains(QStringLiteral("boundSecretWord"))) << text.toStdString();
    }
}

// Keys leaked where the library's message, a missing ";", a prefix in a log line
// or a percent-encoded URI parameter name hid them from masking by position.
TEST_P(TDLSQLiteDatabaseTest, KeysAreMaskedByValueAndSyntaxInEveryText)
{
    const QString key = QStringLiteral("Zq7Sekrit");
    const QString hex = QString::fromLatin1(key.toUtf8().toHex());
    // The run log, with the program's redactor, in this test's own folders.
    TFolderEnvironment env;
    env.XdgDataHome = FFolder.FilePath(QStringLiteral("data"));
    InitTessalyFolders(env);
    TDiagnosticsSetup setup;
    const QString diagnostics = FFolder.FilePath(QStringLiteral("diag"));
    // Only the diagnostics folder is given a value; any other variable reads as unset, so the
    // environment of whoever runs the tests cannot move the log out of the test folder.
    setup.GetEnv = [&diagnostics](const char *AName) {
        return qstrcmp(AName, "KORRIN_DIAG_DIR") == 0 ? diagnostics : QString();
    };
    setup.ArmCrashGuard = false;
    InitDiagnostics(setup);
    InitFileLogger();
    // Log lines pass through the redactor on their way to the file. The guard that follows removes
    // it, ends both loggers and restores the standard folders, since all of these are settings of
    // the whole process. Ending the file logger a second time there must do no harm.
    TLogging::SetRedactor(&SqlSecrets::RedactSecrets);
    struct TRestore {
        ~TRestore()
        {
            TLogging::SetRedactor(nullptr);
            DoneFileLogger();
            DoneDiagnostics();
            InitTessalyFolders();
        }
    } restore;

    QStringList texts;
    auto database = OpenMemory();
    database->BeforePrepare = [&](TDLSQLiteDatabase *, const QString &ASQL) { texts.append(ASQL); };
    database->AfterPrepare = [&](TDLSQLiteDatabase *, const QString &ASQL, int) { texts.append(ASQL); };
    database->BeforeExecute = [&](TDLSQLiteDatabase *, const QString &ASQL) { texts.append(ASQL); };
    database->AfterExecute = [&](TDLSQLiteDatabase *, const QString &ASQL) { texts.append(ASQL); };
    const QString missing = FFolder.FilePath(QStringLiteral("missing/x.db"));
    const QString statements[] = {
        // By syntax: keys not yet known.
        QStringLiteral("PRAGMA key '{K}'"),
        QStringLiteral("SELECT 1 PRAGMA key='{K}'"),
        QStringLiteral("PRAGMA key=-{K} junk"),
        QStringLiteral("PRAGMA key = 'a' '{K}'"),
        QStringLiteral("PRAGMA key=x'{H}' junk"),
        QStringLiteral("PRAGMA key=+'{K}' junk"),
        QStringLiteral("PRAGMA main.hexkey='{H}' junk"),
        QStringLiteral("PRAGMA \"main\".textkey = {K} junk"),
        QStringLiteral("/* PRAGMA rekey='{K}' */ select nothing"),
        QStringLiteral("attach 'file:{M}?%6Bey={K}' as u1"),
        QStringLiteral("attach 'file:{M}?k%65y={K}' as u2"),
        QStringLiteral("attach 'file:{M}?hex%6Bey={H}' as u3"),
        QStringLiteral("attach 'file:' || '{M}?key={K}' as u4"),
        QStringLiteral("attach '{M}' as u5 key '{K}' junk"),
        // By value: the key is known once a statement set it, and masked in any
        // later text, whatever the statement.
        QStringLiteral("PRAGMA textkey='{K}'"),
        QStringLiteral("select {K}"),
        QStringLiteral("select '{K}' from nowhere"),
        QStringLiteral("select x'{H}' from nowhere"),
    };
    for (const QString &pattern : statements) {
        const QString sql = QString(pattern)
                                .replace(QStringLiteral("{K}"), key)
                                .replace(QStringLiteral("{H}"), hex)
                                .replace(QStringLiteral("{M}"), missing);
        SCOPED_TRACE(sql.toStdString());
        TLogging::Log(QStringLiteral("SQL: ") + sql);
        // Whether a statement fails depends on the library and its codec, so neither outcome is
        // asserted. What counts is that any error text and its fields join the list that is
        // searched at the end.
        try {
            database->Execute(sql);
        } catch (const ECustomException &error) {
            QStringList fields;
            error.AddDataFields(fields);
            texts << fields << error.Message();
            TLogging::Log(QStringLiteral("failed: ") + error.Message());
        }
        // Syntax messages, the parser's listing and the list of open statements are further ways
        // for a statement's text to come out, so each is collected for every pattern.
        texts << database->SyntaxErrorMessage(sql);
        QString listing;
        if (!ParseSingleSQLStatement(sql, listing)) {
            texts << listing;
        }
        for (const auto &open : database->GetOpenStatements()) {
            texts << open.first;
        }
        EXPECT_FALSE(texts.isEmpty());
    }
    // A main file name that holds a key parameter but is not opened as a URI.
    TDLSQLiteDatabase named;
    named.SetFileName(FFolder.FilePath(QStringLiteral("x.db?key=%1")).arg(key));
    try {
        named.SetConnected(true);
    } catch (const ECustomException &error) {
        QStringList fields;
        error.AddDataFields(fields);
        texts << fields << error.Message();
    }
    // The logger is ended before the file is read, so that lines still waiting to be written are
    // in it.
    DoneFileLogger();
    QFile log(GetLogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(log.readAll());
    // Proves that the log really took the lines. Without this an empty log would pass the search
    // below, as it contains no key either.
    EXPECT_TRUE(logText.contains(QStringLiteral("SQL: PRAGMA key"))) << logText.toStdString();
    texts << logText;

    for (const QString &text : std::as_const(texts)) {
        EXPECT_FALSE(text.contains(key, Qt::CaseInsensitive) || text.contains(hex, Qt::CaseInsensitive))
            << text.toStdString();
    }
}

TEST_P(TDLSQLiteDatabaseTest, SubstitutesCollationsOnDemand)
{
    auto database = OpenMemory();
    const QString query = QStringLiteral("select group_concat(x, ',') from (select column1 as x from (values ('9'), "
                                         "('10'), "
                                         "('b'), ('A'), ('C')) order by x collate %1)");
    // Until substitution is switched on, a collation the library does not know is an error; the
    // lines below run the same query again with it on.
    EXPECT_THROW(database->QuerySingleValue(query.arg(QStringLiteral("NUMERICSTRING"))), ESQLiteException);
    database->SetAutoInstallGenericCollations(true);
    EXPECT_EQ(database->QuerySingleValue(query.arg(QStringLiteral("NUMERICSTRING"))), QStringLiteral("9,10,A,b,C"));
    EXPECT_EQ(database->QuerySingleValue(query.arg(QStringLiteral("IUNICODE"))), QStringLiteral("10,9,A,C,b"));
    EXPECT_EQ(database->QuerySingleValue(query.arg(QStringLiteral("SOMETHING_ELSE"))), QStringLiteral("10,9,A,b,C"));
}

// Fault pinned: texts from the library were read as UTF-16 with a byte-order mark:
// a leading U+FEFF was dropped, from values and from what the collations compared.
TEST_P(TDLSQLiteDatabaseTest, TextsKeepALeadingByteOrderMarkCharacter)
{
    auto database = OpenMemory();
    database->SetAutoInstallGenericCollations(true);
    // 65279 is U+FEFF. The value must come back with all three characters; a reader that takes the
    // first one for a byte-order mark would return only "ab".
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select char(65279) || 'ab'")), QStringLiteral("\uFEFFab"));
    for (const char *collation : {"NUMERICSTRING", "IUNICODE"}) {
        SCOPED_TRACE(collation);
        // Here the collation gets the two texts. If it lost the leading character, both sides
        // would be "a" and the comparison would give 1 instead of 0.
        EXPECT_EQ(database->QuerySingleValue(
                      QStringLiteral("select char(65279) || 'a' = 'a' collate %1").arg(QLatin1String(collation))),
                  QStringLiteral("0"));
    }
}

TEST_P(TDLSQLiteDatabaseTest, BelongsToTheThreadThatOpenedIt)
{
    auto database = OpenMemory();
    QString message;
    // The exception is caught inside the thread, because one that escapes a std::thread ends the
    // program. Joining before message is read makes the shared variable usable without a lock.
    std::thread([&] {
        try {
            database->Execute(QStringLiteral("select 1"));
        } catch (const ESQLiteException &error) {
            message = error.Message();
        }
    }).join();
    EXPECT_TRUE(message.startsWith(QStringLiteral("The connection belongs to another thread.")));

    QString value;
    std::thread([&] {
        // The counterpart: a connection made, used and destroyed on the same worker thread works,
        // so the rule is about the opening thread and not about the main one.
        TDLSQLiteDatabase worker;
        worker.SetFileName(QStringLiteral(":memory:"));
        worker.SetConnected(true);
        value = worker.QuerySingleValue(QStringLiteral("select 6 * 7"));
    }).join();
    EXPECT_EQ(value, QStringLiteral("42"));
}

// ---------------------------------------------------------------------------
// Statements

TEST_P(TDLSQLiteDatabaseTest, ScriptStopsAtTheFailingStatementAndNamesIt)
{
    auto database = OpenMemory();
    database->Execute(QStringLiteral("create table t(a)"));
    const QString script = QStringLiteral("insert into t values (1);\n"
                                          "insert into t\n"
                                          "  valuez (2);\n"
                                          "insert into t values (3);");
    const ESQLiteException error = CatchSQLite([&] { database->Execute(script); });
    // The script is not run as one transaction: the first insert stays, the failing one stops the
    // script and the third is not reached.
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select group_concat(a) from t")), QStringLiteral("1"));
    EXPECT_EQ(error.GetParam(QStringLiteral("ErrorCode")), QStringLiteral("1"));
    EXPECT_EQ(error.GetParam(QStringLiteral("SQL")), QStringLiteral("\ninsert into t\n  valuez (2);"));
    EXPECT_TRUE(error.Message().contains(QStringLiteral("Error at line 3, column 3 of the statement:")))
        << error.Message().toStdString();
    EXPECT_TRUE(error.Message().contains(QStringLiteral("SQL Statement:")));
    EXPECT_EQ(error.ErrorLength(), 6);
    // A failure must give back the hold that Execute took, or the connection would count as busy
    // from then on.
    EXPECT_EQ(database->HoldDepth(), 0);

    // A step that fails keeps the library's message past the finalize.
    database->Execute(QStringLiteral("create table u(a unique); insert into u values (1)"));
    const ESQLiteException duplicate =
        CatchSQLite([&] { database->Execute(QStringLiteral("insert into u values (1)")); });
    EXPECT_EQ(duplicate.GetParam(QStringLiteral("ErrorCode")), QStringLiteral("19"));
    // 2067 is the extended form of 19, SQLITE_CONSTRAINT: 19 + 8 * 256, the unique variant. Both
    // codes are reported, the primary one for coarse checks and the extended one for the exact
    // cause.
    EXPECT_EQ(duplicate.GetParam(QStringLiteral("ExtendedErrorCode")), QStringLiteral("2067"));
    EXPECT_TRUE(duplicate.Message().startsWith(QStringLiteral("UNIQUE constraint failed: u.a")))
        << duplicate.Message().toStdString();
}

TEST_P(TDLSQLiteDatabaseTest, BindsEveryValueType)
{
    auto database = OpenMemory();
    database->Execute(QStringLiteral("create table t(v)"));
    const TDateTime moment = DateTime::EncodeDateTime(2024, 2, 29, 13, 45, 30, 250);
    const TGUID guid(QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));
    struct TCase {
        const char *Name;
        TFieldType Type;
        Variant Value;
        TGuidType Guids;
        const char *Expected; // typeof(v) and quote(v)
    };
    // A few entries pin an edge. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it
    // must travel as an integer. Currency counts ten-thousandths, so 12345 is 1.2345. Empty text
    // stays text, but an empty blob becomes NULL. A GUID blob stores its first three groups with
    // the bytes reversed, 0A1B2C3D as 3D2C1B0A, and the rest in written order.
    const TCase cases[] = {
        {"text", TFieldType::ftString, QStringLiteral("h\u00e9llo"), TGuidType::gtBlob, "text 'h\u00e9llo'"},
        {"empty text", TFieldType::ftWideString, QString(), TGuidType::gtBlob, "text ''"},
        {"memo", TFieldType::ftWideMemo, QStringLiteral("it's"), TGuidType::gtBlob, "text 'it''s'"},
        {"integer", TFieldType::ftInteger, 42, TGuidType::gtBlob, "integer 42"},
        {"large integer", TFieldType::ftLargeint, 9007199254740993LL, TGuidType::gtBlob, "integer 9007199254740993"},
        {"boolean", TFieldType::ftBoolean, true, TGuidType::gtBlob, "integer 1"},
        {"float", TFieldType::ftFloat, 1.5, TGuidType::gtBlob, "real 1.5"},
        {"currency", TFieldType::ftCurrency, Variant::FromCurrency(12345), TGuidType::gtBlob, "real 1.2345"},
        {"date", TFieldType::ftDate, Variant::FromDateTime(moment), TGuidType::gtBlob, "text '2024-02-29'"},
        {"time", TFieldType::ftTime, Variant::FromDateTime(moment), TGuidType::gtBlob, "text '13:45:30.250'"},
        {"date-time", TFieldType::ftDateTime, Variant::FromDateTime(moment), TGuidType::gtBlob,
         "text '2024-02-29 13:45:30.250'"},
        {"blob", TFieldType::ftBlob, QByteArray("\x01\x02\x00\xff", 4), TGuidType::gtBlob, "blob X'010200FF'"},
        {"empty blob", TFieldType::ftBlob, QByteArray(), TGuidType::gtBlob, "null NULL"},
        {"byte array", TFieldType::ftVarBytes, Variant(QList<Variant>{1, 2, 255}), TGuidType::gtBlob, "blob X'0102FF'"},
        {"guid blob", TFieldType::ftGuid, guid, TGuidType::gtBlob, "blob X'3D2C1B0A5F4E71608293A4B5C6D7E8F9'"},
        {"guid text", TFieldType::ftGuid, QStringLiteral("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"), TGuidType::gtText,
         "text '0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9'"},
        {"guid braces", TFieldType::ftGuid, guid, TGuidType::gtTextWithBraces,
         "text '{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}'"},
        {"null", TFieldType::ftInteger, Variant::Null(), TGuidType::gtBlob, "null NULL"},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        // The GUID format is a setting outside the connection, so it is set anew for each case and
        // reset after the loop for the tests that follow.
        SetStorageGuidType(test.Guids);
        TParams params;
        params.Add(QStringLiteral(":v"), test.Type, test.Value);
        // Both statements of the script get the same parameters. The delete has no :v, and that
        // must be no error.
        database->Execute(QStringLiteral("delete from t; insert into t values (:v)"), &params);
        // typeof shows the storage class and quote the exact value, so a number stored as text
        // could not pass for the number.
        EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select typeof(v) || ' ' || quote(v) from t")),
                  QString::fromUtf8(test.Expected));
    }
    ResetSQLiteStorageSettings();
}

TEST_P(TDLSQLiteDatabaseTest, BindsByNameAndPosition)
{
    auto database = OpenMemory();
    database->Execute(QStringLiteral("create table t(a, b, c)"));
    TParams params;
    params.Add(QStringLiteral(":a"), TFieldType::ftInteger, 1);
    // The name ?3 gives the position. No parameter matches ?2, so it stays NULL, and the row reads
    // 1, NULL, 3.
    params.Add(QStringLiteral("?3"), TFieldType::ftInteger, 3);
    params.Add(QStringLiteral("plain"), TFieldType::ftInteger, 99); // no prefix: never bound
    database->Execute(QStringLiteral("insert into t values (:a, ?2, ?3)"), &params);
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select quote(a) || quote(b) || quote(c) from t")),
              QStringLiteral("1NULL3"));

    // A value list is bound by position. A byte array in such a list is stored as NULL; bytes have
    // to go through a TParams entry, as :c does further down.
    database->Execute(QStringLiteral("delete from t; insert into t values (?, ?, ?)"),
                      {7, QStringLiteral("x"), Variant(QByteArray("ignored"))});
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select quote(a) || quote(b) || quote(c) from t")),
              QStringLiteral("7'x'NULL"));
    // Values past the statement's parameters are left out; missing ones are NULL.
    database->Execute(QStringLiteral("delete from t; insert into t (a, b) values (?, ?)"), {1, 2, 3});
    database->Execute(QStringLiteral("insert into t (a, b) values (?, ?)"), {4});
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select group_concat(quote(a) || quote(b), ' ') from t")),
              QStringLiteral("12 4NULL"));
    // A date-time value was bound as NULL: it is a float of days.
    database->Execute(QStringLiteral("delete from t; insert into t values (?, ?, ?)"),
                      {Variant::FromDateTime(45000.5), 1.25, Variant::FromCurrency(12345)});
    EXPECT_EQ(
        database->QuerySingleValue(QStringLiteral("select quote(a) || ' ' || quote(b) || ' ' || quote(c) from t")),
        QStringLiteral("45000.5 1.25 1.2345"));

    QStringList names;
    // The list has one entry per parameter number, not per parameter written. The first four take
    // numbers 1 to 4 and ?7 sets the highest number to 7, so seven entries come back, with empty
    // strings at the places that have no name.
    database->GetParamNames(QStringLiteral("select ?, :x, @y, $z, ?7"), names);
    // ?7 makes 5 and 6 nameless parameters of the statement.
    EXPECT_EQ(names, (QStringList{QString(), QStringLiteral(":x"), QStringLiteral("@y"), QStringLiteral("$z"),
                                  QString(), QString(), QStringLiteral("?7")}));

    // Parameters made from a statement's names had no type, so a value given to
    // them failed to bind ("Unsupported field type in BindParams: ftUnknown").
    TParams made;
    database->CreateParams(QStringLiteral("insert into t values (:a, :b, :c)"), made);
    // 1 << 40 is 1099511627776, too large for 32 bits, so the type a parameter takes on from its
    // value must be a 64-bit one.
    made.FindParam(QStringLiteral(":a"))->SetValue(qint64(1) << 40);
    made.FindParam(QStringLiteral(":b"))->SetValue(QStringLiteral("y"));
    made.FindParam(QStringLiteral(":c"))->SetValue(QByteArray("\x01", 1));
    database->Execute(QStringLiteral("delete from t; insert into t values (:a, :b, :c)"), &made);
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select quote(a) || quote(b) || quote(c) from t")),
              QStringLiteral("1099511627776'y'X'01'"));

    TParams wrong;
    wrong.Add(QStringLiteral("?x"), TFieldType::ftInteger, 1);
    // After the question mark a number is expected. "?x" fails in that conversion, before SQLite
    // is involved, so the error is an EConvertError and not a database error.
    EXPECT_THROW(database->Execute(QStringLiteral("select ?1"), &wrong), EConvertError);
    TParams unsupported;
    unsupported.Add(QString(), TFieldType::ftVariant, 1);
    EXPECT_TRUE(CatchSQLite([&] { database->Execute(QStringLiteral("select ?"), &unsupported); })
                    .Message()
                    .startsWith(QStringLiteral("Unsupported field type in BindParams: ftVariant")));
}

TEST_P(TDLSQLiteDatabaseTest, ChecksSyntaxWithoutRaising)
{
    auto database = OpenMemory();
    EXPECT_TRUE(database->IsValidSQL(QStringLiteral("select 1")));
    EXPECT_FALSE(database->IsValidSQL(QStringLiteral("select * from nowhere")));
    // Only the first statement is prepared, so whatever follows it is not looked at.
    EXPECT_TRUE(database->IsPreparableSQL(QStringLiteral("select 1; this is not SQL")));
    EXPECT_TRUE(database->SyntaxErrorMessage(QStringLiteral("selec 1")).contains(QStringLiteral("syntax error")));
    // A missing table is no syntax error, so the message stays empty although the statement is not
    // valid. IsValidSQL and CheckValidSQL do count it as a failure.
    EXPECT_TRUE(database->SyntaxErrorMessage(QStringLiteral("select * from nowhere")).isEmpty());
    EXPECT_THROW(database->CheckValidSQL(QStringLiteral("select * from nowhere")), ESQLiteException);
    database->SetConnected(false);
    // The checks answer with a bool for bad SQL, but on a closed connection there is nothing to
    // ask, and that does raise.
    EXPECT_EQ(CatchSQLite([&] { database->IsValidSQL(QStringLiteral("select 1")); }).Message().section(u'\r', 0, 0),
              QStringLiteral("Database not connected."));
}

TEST_P(TDLSQLiteDatabaseTest, SuspendsDefensiveModeOnlyWhileSchemaIsWritable)
{
    auto database = OpenMemory();
    database->Execute(QStringLiteral("pragma writable_schema = 'on'"));
    EXPECT_FALSE(Defensive(*database));
    database->Execute(QStringLiteral("pragma writable_schema = off"));
    EXPECT_TRUE(Defensive(*database));
}

TEST_P(TDLSQLiteDatabaseTest, StopsALongStatementThroughTheProgressHandler)
{
    auto database = OpenMemory();
    const QString endless = QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c) "
                                           "select count(*) from c");
    int calls = 0;
    bool busyInside = false;
    QString nested;
    QString closing;
    database->SetOnProgress([&](TDLSQLiteDatabase *ASender, bool &AContinue) {
        ++calls;
        busyInside = ASender->Busy() && TMainThreadBusy::Instance().IsBusy(ASender);
        // The attempts are made on the first call only; one is enough, and the later calls just
        // count. Both must raise EConnectionBusy, as the connection is in the middle of stepping a
        // statement.
        if (calls == 1) {
            try {
                ASender->Execute(QStringLiteral("select 1"));
            } catch (const EConnectionBusy &error) {
                nested = error.Message();
            }
            // Closing would finalize the stepping statement under the library.
            try {
                ASender->SetConnected(false);
            } catch (const EConnectionBusy &error) {
                closing = error.Message();
            }
        }
        // True on calls 1 to 49 and false on call 50, which ends the statement. So exactly 50
        // calls are expected and error 9, SQLITE_INTERRUPT.
        AContinue = calls < 50;
    });
    const ESQLiteException error = CatchSQLite([&] { database->Execute(endless); });
    EXPECT_EQ(error.GetParam(QStringLiteral("ErrorCode")), QStringLiteral("9"));
    EXPECT_EQ(calls, 50);
    EXPECT_TRUE(busyInside);
    EXPECT_TRUE(nested.contains(QStringLiteral("cannot start another one")));
    EXPECT_TRUE(closing.contains(QStringLiteral("cannot be closed"))) << closing.toStdString();
    EXPECT_TRUE(database->Connected());
    EXPECT_FALSE(TMainThreadBusy::Instance().IsBusy());

    // A handler that raises stops the statement and its error comes out.
    database->SetOnProgress([](TDLSQLiteDatabase *, bool &) { throw ECustomException(QStringLiteral("stop!")); });
    // The handler is called from inside the C library, so its exception has to be held until the
    // step returns and raised afterwards. It must arrive with its own type and message and not as
    // the interrupt error that stopped the statement.
    try {
        database->Execute(endless);
        ADD_FAILURE() << "the statement ran on";
    } catch (const ECustomException &stopped) {
        EXPECT_EQ(stopped.Message(), QStringLiteral("stop!"));
    }
    database->SetOnProgress(nullptr);
    // An ordinary query shows that neither the interrupt nor the held exception is left on the
    // connection to hit the next statement.
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select 2")), QStringLiteral("2"));
}

TEST_P(TDLSQLiteDatabaseTest, KeepsTheEventLoopAliveButDefersScheduledCalls)
{
    auto database = OpenMemory();
    bool queuedRan = false;
    bool scheduledRan = false;
    bool scheduledDuring = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { queuedRan = true; }, Qt::QueuedConnection);
    // Two kinds of deferred work are set up before the statement runs. The queued Qt call may run
    // in the event pump during the statement; the call scheduled through IAsync must wait until
    // the statement is over, as it could use the busy connection.
    const std::shared_ptr<IAsync> async = CreateAsync();
    async->DoLater(TThreadProcedure([&] { scheduledRan = true; }));
    int calls = 0;
    database->SetOnProgress([&](TDLSQLiteDatabase *, bool &AContinue) {
        // Once true it stays true, so a scheduled call that ran at any time during the statement
        // is still seen after it.
        scheduledDuring = scheduledDuring || scheduledRan;
        // The stop button's click is such a queued event; the cap only keeps a broken pump from hanging.
        AContinue = !queuedRan && ++calls < 2000000;
    });
    CatchSQLite([&] {
        database->Execute(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c) "
                                         "select count(*) from c"));
    });
    EXPECT_TRUE(queuedRan);
    EXPECT_FALSE(scheduledDuring);
    // The scheduled call has only been put off. Events are handled in slices of 20 ms until it
    // runs, for at most 10 seconds, so a call that was lost fails the test instead of blocking it.
    QDeadlineTimer deadline(10000);
    while (!scheduledRan && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(scheduledRan);
}

TEST_P(TDLSQLiteDatabaseTest, PumpsEventsWithoutAProgressHandler)
{
    // With no handler the busy state waits until the pump is due: it still comes,
    // and a queued call (the stop button's click) runs inside the statement.
    auto database = OpenMemory();
    bool busyInside = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            busyInside = TMainThreadBusy::Instance().IsBusy(database.get());
            // Stands in for the stop button: the interrupt is sent from an event that runs while
            // the statement is being stepped, which is possible only if the pump comes without a
            // handler.
            database->SQLite3Driver()->sqlite3_interrupt(database->Handle());
        },
        Qt::QueuedConnection);
    // Bounded, so that a pump that never comes fails instead of hanging.
    const ESQLiteException error = CatchSQLite([&] {
        database->Execute(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c "
                                         "where x < 200000000) select count(*) from c"));
    });
    EXPECT_EQ(error.GetParam(QStringLiteral("ErrorCode")), QStringLiteral("9"));
    EXPECT_TRUE(busyInside);
    EXPECT_FALSE(TMainThreadBusy::Instance().IsBusy());
}

TEST_P(TDLSQLiteDatabaseTest, BindsTextExactlyInEitherEncoding)
{
    // NUL, a character outside the BMP, and a text too long for the stack buffer.
    const QString shortText = QStringLiteral("a\u00e9\u4e2d") + QChar(0) + QStringLiteral("z\U0001F600");
    // The short text is 7 UTF-16 units, as the character outside the BMP takes two, and 12 bytes
    // in UTF-8. With 700 more two-byte characters the long one needs 1412 bytes in UTF-8 and 1414
    // in UTF-16.
    const QString longText = shortText + QString(700, QChar(0x00fc));
    // ASCII is copied four characters at a time: lengths around that, and the
    // first character past ASCII in a group of four or in the rest after them.
    const QStringList asciiEdges = {QString(),
                                    QStringLiteral("abc"),
                                    QStringLiteral("abcd"),
                                    QStringLiteral("abcdefghi\u007f"),
                                    QStringLiteral("abcde\u0080gh"),
                                    QStringLiteral("abcdefgh\u0100"),
                                    QStringLiteral("abcdefghijk\u00e9"),
                                    QString(256, QChar(u'x')),
                                    QString(257, QChar(u'y'))};
    for (const QString &encoding : {QStringLiteral("UTF-8"), QStringLiteral("UTF-16le")}) {
        SCOPED_TRACE(encoding.toStdString());
        auto database = OpenMemory();
        database->Execute(QStringLiteral("pragma encoding = '%1'").arg(encoding));
        database->Execute(QStringLiteral("create table t(n, v)"));
        // Examples of the edges: "abcd" is one full group, U+0080 in "abcde" sits second in the
        // second group, U+0100 stands alone after two groups, and the last character of the
        // 12-character text ends the third group. Lengths 256 and 257 lie to either side of a
        // power of two.
        for (const QString &text : QStringList{shortText, longText} + asciiEdges) {
            SCOPED_TRACE(text.left(12).toStdString());
            // Each text is stored twice, once through a value list and once as a typed parameter,
            // because both ways of binding have to produce the same bytes.
            database->Execute(QStringLiteral("insert into t values (1, ?)"), {text});
            TParams params;
            params.Add(QStringLiteral(":v"), TFieldType::ftWideString, text);
            database->Execute(QStringLiteral("insert into t values (2, :v)"), &params);
            const QByteArray stored = encoding == QLatin1String("UTF-8")
                                          ? text.toUtf8()
                                          : QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
            // The rows are compared as hex, so the NUL character and the exact encoding are
            // visible; reading the text back could hide an error made the same way in both
            // directions.
            EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select group_concat(hex(v), ' ') from t")),
                      QString::fromLatin1(stored.toHex().toUpper() + ' ' + stored.toHex().toUpper()));
            database->Execute(QStringLiteral("delete from t"));
        }
    }
}

// ---------------------------------------------------------------------------
// Transactions and savepoints

TEST_P(TDLSQLiteDatabaseTest, KeepsTransactionsWithTheLibrary)
{
    auto database = OpenMemory();
    database->Execute(QStringLiteral("create table t(a)"));
    EXPECT_FALSE(database->InTransaction());
    database->BeginTransaction();
    EXPECT_EQ(Autocommit(*database), 0);
    EXPECT_TRUE(database->InTransaction());
    // Transactions do not nest: a second begin raises and leaves the open one as it was, so the
    // insert below still belongs to it.
    EXPECT_EQ(CatchSQLite([&] { database->BeginTransaction(); }).Message().section(u'\r', 0, 0),
              QStringLiteral("Transaction already open"));
    database->Execute(QStringLiteral("insert into t values (1)"));
    EXPECT_EQ(TxnState(*database), SQLITE_TXN_WRITE);
    // An open transaction alone makes the connection busy, even when no statement is running.
    EXPECT_TRUE(database->Busy());
    database->Commit();
    EXPECT_EQ(Autocommit(*database), 1);
    EXPECT_EQ(TxnState(*database), SQLITE_TXN_NONE);
    EXPECT_FALSE(database->Busy());
    EXPECT_EQ(CatchSQLite([&] { database->Commit(); }).Message().section(u'\r', 0, 0),
              QStringLiteral("No open transaction"));
    EXPECT_EQ(CatchSQLite([&] { database->Rollback(); }).Message().section(u'\r', 0, 0),
              QStringLiteral("No open transaction"));
    database->BeginTransaction();
    database->Execute(QStringLiteral("insert into t values (2)"));
    database->Rollback();
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select group_concat(a) from t")), QStringLiteral("1"));
}

TEST_P(TDLSQLiteDatabaseTest, FollowsNestedSavepoints)
{
    auto database = OpenMemory();
    database->Execute(QStringLiteral("create table t(a)"));
    auto rows = [&] { return database->QuerySingleValue(QStringLiteral("select group_concat(a) from t")); };
    database->Execute(QStringLiteral("savepoint a; insert into t values (1); savepoint b; insert into t values (2);"
                                     "savepoint \"A\"; insert into t values (3); savepoint c;"));
    // The names keep the case they were written in, without quotes. The list may hold a and A side
    // by side, as SQLite lets a savepoint reuse a name.
    EXPECT_EQ(database->Savepoints().Names(), (QStringList{"a", "b", "A", "c"}));
    EXPECT_EQ(database->GetSavepoint(3), QStringLiteral("c"));
    // An index past the list read outside it.
    EXPECT_THROW(database->GetSavepoint(4), ERangeError);
    EXPECT_THROW(database->GetSavepoint(-1), ERangeError);
    // SQLite matches savepoint names without regard to case and takes the innermost match. That is
    // "A", the third, so it goes together with c opened after it, while the outer a and b stay and
    // the transaction remains open.
    database->Execute(QStringLiteral("release a"));
    EXPECT_EQ(database->Savepoints().Names(), (QStringList{"a", "b"}));
    EXPECT_EQ(Autocommit(*database), 0);
    database->Execute(QStringLiteral("savepoint a; insert into t values (4); savepoint c"));
    // Rolling back to a savepoint undoes what came after it, here the row 4, and drops the later
    // savepoint c, but the savepoint itself stays open. A release would have removed it as well.
    database->Execute(QStringLiteral("rollback transaction to savepoint a"));
    EXPECT_EQ(database->Savepoints().Names(), (QStringList{"a", "b", "a"}));
    EXPECT_EQ(rows(), QStringLiteral("1,2,3"));
    // The first savepoint opened the transaction, so a full rollback ends all of them and takes
    // back every row since then. With no rows group_concat is NULL, which reads as an empty
    // string.
    database->Execute(QStringLiteral("rollback"));
    EXPECT_EQ(database->SavepointCount(), 0);
    EXPECT_EQ(Autocommit(*database), 1);
    EXPECT_EQ(rows(), QString());

    // Outside a transaction the list empties after every statement.
    database->Execute(QStringLiteral("savepoint x; insert into t values (5); release x"));
    EXPECT_EQ(database->SavepointCount(), 0);
    EXPECT_EQ(rows(), QStringLiteral("5"));
}

// ---------------------------------------------------------------------------
// The pragma table

TEST_P(TDLSQLiteDatabaseTest, ReadsAndWritesThePragmaTable)
{
    auto database = Open(CreateFile(QStringLiteral("p.db")));
    EXPECT_EQ(database->PragmaCount(), 42);
    EXPECT_THROW(database->GetPragma(42), ERangeError);
    // Names are found without regard to case, and values come back as words where SQLite answers
    // with a number: on for 1, none for 0.
    EXPECT_EQ(database->GetPragmaByName(QStringLiteral("FOREIGN_KEYS"))->GetValue(), QStringLiteral("on"));
    EXPECT_EQ(database->GetPragmaByName(QStringLiteral("auto_vacuum"))->GetValue(), QStringLiteral("none"));
    EXPECT_EQ(database->GetPragmaByName(QStringLiteral("page_size"))->GetValue(QStringLiteral("main")),
              QStringLiteral("4096"));
    const QString options = database->GetPragmaByName(QStringLiteral("compile_options"))->GetValue();
    EXPECT_TRUE(options.contains(QStringLiteral(", ")) && options.contains(QStringLiteral("[THREADSAFE=1]")))
        << options.toStdString();
    // Collation names came back in the library's order (newest first) instead of by name.
    EXPECT_EQ(database->GetPragmaByName(QStringLiteral("collation_list"))->GetValue(QStringLiteral("main")),
              QStringLiteral("[BINARY], [NOCASE], [RTRIM]"));

    struct TWrite {
        const char *Pragma;
        const char *Value;
        const char *Reads;
    };
    // Each write is read back in the table's own form: spaces are trimmed, FULL becomes full, 1
    // becomes normal and yes becomes on. A negative cache size is an amount in KiB instead of a
    // number of pages and must keep its sign.
    const TWrite writes[] = {
        {"user_version", " 7 ", "7"},        {"synchronous", "FULL", "full"},
        {"synchronous", "1", "normal"},      {"recursive_triggers", "yes", "on"},
        {"case_sensitive_like", "on", "on"}, {"journal_mode", "truncate", "truncate"},
        {"cache_size", "-4000", "-4000"},    {"secure_delete", "fast", "fast"},
    };
    for (const TWrite &write : writes) {
        SCOPED_TRACE(write.Pragma);
        TSQLitePragmaOption *option = database->GetPragmaByName(QString::fromLatin1(write.Pragma));
        option->SetValue(QStringLiteral("main"), QString::fromLatin1(write.Value));
        EXPECT_EQ(option->GetValue(QStringLiteral("main")), QString::fromLatin1(write.Reads));
    }
}

TEST_P(TDLSQLiteDatabaseTest, RefusesUncheckedAndIgnoredPragmaWrites)
{
    auto database = Open(CreateFile(QStringLiteral("p.db")));
    TSQLitePragmaOption *userVersion = database->GetPragmaByName(QStringLiteral("user_version"));
    const QString attacks[] = {QStringLiteral("1\"; drop table t; --"), QStringLiteral("1; drop table t"),
                               QStringLiteral("'1'")};
    for (const QString &attack : attacks) {
        EXPECT_TRUE(CatchSQLite([&] { userVersion->SetValue(QString(), attack); })
                        .Message()
                        .startsWith(QStringLiteral("Invalid value for pragma user_version: ")));
    }
    EXPECT_THROW(userVersion->GetValue(QStringLiteral("main]; drop table t; --")), ESQLiteException);
    EXPECT_THROW(database->GetPragmaByName(QStringLiteral("journal_mode"))->SetValue(QString(), QStringLiteral("x")),
                 ESQLiteException);
    EXPECT_EQ(CatchSQLite([&] {
                  database->GetPragmaByName(QStringLiteral("page_count"))->SetValue(QString(), QStringLiteral("1"));
              })
                  .Message()
                  .section(u'\r', 0, 0),
              QStringLiteral("Pragma page_count is read-only"));
    // The table the refused values tried to drop is still there, so none of them was run on the
    // way to the error.
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from sqlite_master where name = 't'")),
              QStringLiteral("1"));

    // SQLite takes no foreign_keys change inside a transaction and reports nothing.
    database->BeginTransaction();
    const ESQLiteException ignored = CatchSQLite(
        [&] { database->GetPragmaByName(QStringLiteral("foreign_keys"))->SetValue(QString(), QStringLiteral("off")); });
    EXPECT_EQ(ignored.Message().section(u'\r', 0, 0),
              QStringLiteral("SQLite did not change pragma foreign_keys to off: it still reads on"));
    database->Rollback();
    // A page size once the file has pages is ignored too.
    EXPECT_THROW(database->DatabaseParams().SetPageSize(1024), ESQLiteException);
    // 1024 is a page size SQLite would accept for a new file, so the refusal is about the existing
    // pages, and the stored size is unchanged.
    EXPECT_EQ(database->DatabaseParams().PageSize(), 4096);
}

// ---------------------------------------------------------------------------
// Cursor holders, holds and the lock watch

TEST_P(TDLSQLiteDatabaseTest, ReleasesReadLocksForAnotherConnection)
{
    const QString file = CreateFile(QStringLiteral("shared.db"));
    auto reader = Open(file);
    auto writer = Open(file);
    reader->Execute(QStringLiteral("insert into t values (1), (2)"));
    // Without a timeout a blocked write fails at once instead of waiting for the lock, which keeps
    // the test fast and its result certain.
    Driver().sqlite3_busy_timeout(writer->Handle(), 0);

    TTestHolder holder(*reader, QStringLiteral("select a from t"));
    // The constructor has registered the holder already. This second registration must have no
    // effect, which the release count further down confirms.
    reader->RegisterCursorHolder(&holder);
    EXPECT_TRUE(reader->IsOwnStatement(holder.StatementHandle()));
    EXPECT_EQ(reader->OpenStatementCount(), 1);
    EXPECT_EQ(reader->GetOpenStatements().value(0).first, QStringLiteral("select a from t"));
    sqlite3_stmt *keyed = nullptr;
    // The statement is only prepared and not stepped, so nothing is attached and no x.db is
    // needed. It is there to appear in the list of open statements, where its key has to be
    // masked. The test owns the handle and finalizes it.
    reader->PrepareChecked(QStringLiteral("attach 'x.db' as aux key 'opensecret'"), keyed);
    const auto open = reader->GetOpenStatements();
    EXPECT_EQ(open.size(), 2);
    for (const auto &statement : open) {
        EXPECT_FALSE(statement.first.contains(QStringLiteral("opensecret"))) << statement.first.toStdString();
    }
    Driver().sqlite3_finalize(keyed);
    const int token = LockWatch().Hold(file, QStringLiteral("select a from t"));
    EXPECT_EQ(LockWatch().Snapshot().last().Owner, file);

    // The reader's statement stands on a row and so holds a shared lock on the file. The writer
    // cannot commit past it and gets 5, SQLITE_BUSY.
    const ESQLiteException blocked = CatchSQLite([&] { writer->Execute(QStringLiteral("insert into t values (3)")); });
    EXPECT_EQ(blocked.GetParam(QStringLiteral("ErrorCode")), QStringLiteral("5"));

    // A loading holder keeps its statement; once it stops, the idle release takes it.
    holder.Loading = true;
    reader->NoteRead();
    // ResetHandles asks the holder once, which refuses because it is loading. The count of 1 shows
    // that the holder was asked and that registering it twice did not make it two calls.
    reader->ResetHandles();
    EXPECT_NE(holder.StatementHandle(), nullptr);
    EXPECT_EQ(holder.Releases, 1) << "registered twice, held once";
    // The idle release leaves the connection alone while a holder is loading...
    reader->NoteRead();
    // 1.5 seconds is longer than the one second the idle release waits after a read, so it would
    // have come in this time if loading did not hold it off.
    QDeadlineTimer loading(1500);
    while (!loading.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(holder.Releases, 1) << "the idle release ran while a holder was loading";
    // ...and otherwise comes a second after the last read, not sooner.
    holder.Loading = false;
    reader->NoteRead();
    QElapsedTimer sinceRead;
    sinceRead.start();
    // The time of the last read is set while locks may be held and goes back to 0 when the idle
    // release has let them go.
    EXPECT_GT(reader->GetLastLockTime(), 0);
    QDeadlineTimer deadline(10000);
    while (holder.StatementHandle() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(holder.StatementHandle(), nullptr);
    // The release is due after 1000 ms; the 50 ms less allow for a timer that fires slightly
    // early.
    EXPECT_GE(sinceRead.elapsed(), 950) << "released before a second without reads had passed";
    EXPECT_EQ(reader->GetLastLockTime(), 0);
    LockWatch().Release(token);
    writer->Execute(QStringLiteral("insert into t values (3)"));
    EXPECT_EQ(reader->QuerySingleValue(QStringLiteral("select count(*) from t")), QStringLiteral("3"));

    // A DROP lets go of every cursor before it is even prepared; other changes
    // only when they are about to run.
    TTestHolder dropped(*reader, QStringLiteral("select a from t"));
    // The hook notes whether the cursor is still there when the statement is about to be prepared.
    // The connection's own statements may pass through the same event, so only the insert is
    // looked at.
    bool heldAtPrepare = false;
    reader->BeforePrepare = [&](TDLSQLiteDatabase *, const QString &ASQL) {
        if (ASQL.startsWith(QLatin1String("insert"))) {
            heldAtPrepare = dropped.StatementHandle() != nullptr;
        }
    };
    reader->Execute(QStringLiteral("insert into t values (4)"));
    EXPECT_TRUE(heldAtPrepare);
    EXPECT_EQ(dropped.StatementHandle(), nullptr);
    TTestHolder droppedToo(*reader, QStringLiteral("select a from t"));
    // Starts as true so that the false expected below can only come from the hook having seen the
    // DROP. Had it started as false, a hook that was not called would pass.
    heldAtPrepare = true;
    reader->BeforePrepare = [&](TDLSQLiteDatabase *, const QString &ASQL) {
        if (ASQL.startsWith(QLatin1String("drop"))) {
            heldAtPrepare = droppedToo.StatementHandle() != nullptr;
        }
    };
    reader->Execute(QStringLiteral("drop table t"));
    EXPECT_FALSE(heldAtPrepare) << "the DROP was prepared while a cursor still read";
    EXPECT_EQ(droppedToo.StatementHandle(), nullptr);
    // The hook refers to locals of this test, so it is taken off before they are destroyed.
    reader->BeforePrepare = nullptr;
}

TEST_P(TDLSQLiteDatabaseTest, CallsTheHoldHookForTheOutermostHold)
{
    auto database = OpenMemory();
    int calls = 0;
    // Only the addresses of these two matter: they serve as identities for whoever set the hook,
    // and the values are not used.
    const int owner = 0;
    const int other = 0;
    DatabaseHoldHook::Set(&owner, [&](TDLSQLiteDatabase *ADatabase) {
        EXPECT_EQ(ADatabase, database.get());
        ++calls;
        throw ECustomException(QStringLiteral("swallowed"));
    });
    // The nested pair counts as one outermost hold and calls the hook once; the Execute below
    // takes a hold of its own and makes the second call. The hook raises each time, and that must
    // reach neither BeginHold nor Execute.
    database->BeginHold();
    database->BeginHold();
    EXPECT_TRUE(database->Busy());
    database->EndHold();
    database->EndHold();
    // One more end than begins. The depth has to stop at 0, since a negative depth would keep the
    // next hold from counting as the outermost one.
    database->EndHold(); // never below 0
    EXPECT_EQ(database->HoldDepth(), 0);
    EXPECT_FALSE(database->Busy());
    database->Execute(QStringLiteral("select 1"));
    EXPECT_EQ(calls, 2);
    // Clearing with an address that did not set the hook leaves it in place, so one owner going
    // away cannot remove the hook of another.
    DatabaseHoldHook::Clear(&other);
    EXPECT_TRUE(DatabaseHoldHook::Assigned());
    DatabaseHoldHook::Clear(&owner);
    EXPECT_FALSE(DatabaseHoldHook::Assigned());
}

TEST_P(TDLSQLiteDatabaseTest, ActionsAfterATransactionRunOnceItEnds)
{
    auto database = OpenMemory();
    // With this conflict clause a duplicate makes SQLite roll back the whole transaction and not
    // only the statement. The last case below uses it to end a transaction without a COMMIT or
    // ROLLBACK in any text.
    database->Execute(QStringLiteral("create table t(a unique on conflict rollback)"));
    QStringList ran;
    // Outside a transaction there is nothing to wait for, so the action runs before the call
    // returns.
    database->AfterTransaction([&] { ran << QStringLiteral("at once"); });
    EXPECT_EQ(ran, QStringList({QStringLiteral("at once")}));
    // Ended by COMMIT, ROLLBACK, the last RELEASE, and SQLite's own rollback of a failing statement.
    const struct {
        const char *Begin;
        const char *End;
        bool Fails;
    } cases[] = {
        {"begin", "commit", false},
        {"begin", "rollback", false},
        {"savepoint s; savepoint u", "release s", false},
        {"begin; insert into t values(1)", "insert into t values(1)", true},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.End);
        ran.clear();
        database->Execute(QString::fromLatin1(item.Begin));
        // The action checks that the transaction is really over when it runs and then executes a
        // statement itself, so it must be called at a point where the connection accepts one. It
        // may run only once, although its own statement passes through the same place again.
        database->AfterTransaction([&] {
            ran << QStringLiteral("ran");
            EXPECT_FALSE(database->InTransaction());
            database->Execute(QStringLiteral("select 1"));
        });
        // A statement that leaves the transaction open must not set the action off.
        database->Execute(QStringLiteral("select 1"));
        EXPECT_TRUE(ran.isEmpty());
        if (item.Fails) {
            EXPECT_THROW(database->Execute(QString::fromLatin1(item.End)), ESQLiteException);
        } else {
            database->Execute(QString::fromLatin1(item.End));
        }
        EXPECT_EQ(ran, QStringList({QStringLiteral("ran")}));
    }
    // Ended past Execute: before the next statement.
    ran.clear();
    database->Execute(QStringLiteral("begin"));
    database->AfterTransaction([&] { ran << QStringLiteral("before"); });
    // The commit goes straight to the library, past the class, so the connection notices only when
    // the next statement comes. The order matters then: the waiting action runs before that
    // statement.
    ASSERT_EQ(Driver().sqlite3_exec(database->Handle(), "commit", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(ran.isEmpty());
    database->Execute(QStringLiteral("select 1"));
    EXPECT_EQ(ran, QStringList({QStringLiteral("before")}));
    // Dropped with the connection.
    database->Execute(QStringLiteral("begin"));
    // Closing ends the transaction as well, but the action could not use the connection any more,
    // so it is dropped and must not run.
    database->AfterTransaction([&] { ADD_FAILURE() << "ran at the close"; });
    database->SetConnected(false);
}

TEST_P(TDLSQLiteDatabaseTest, TheIntegerPrimaryKeyIsTheColumnThatIsTheRowID)
{
    auto database = OpenMemory();
    // Only a single column of the exact type INTEGER becomes the row id: INT does not, nor does a
    // key over two columns, and the table constraint with desc does. The last entry closes the
    // parenthesis early to add WITHOUT ROWID, and its "select (1" uses up the closing one from the
    // template.
    const struct {
        const char *Table;
        const char *Key;
    } cases[] = {
        {"id integer primary key, v", "id"},
        {"v, id INTEGER, primary key(id desc)", "id"},
        // Declared on the column with DESC it is an ordinary key with an index of its own.
        {"id integer primary key desc, v", ""},
        {"id int primary key, v", ""},
        {"a integer, b integer, primary key(a, b)", ""},
        {"id integer primary key, v) without rowid; select (1", ""},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Table);
        database->Execute(QStringLiteral("drop table if exists k; create table k(%1)").arg(QLatin1String(item.Table)));
        // An empty schema name leaves the choice of schema open, and an empty result means that
        // the table has no column that is its row id.
        EXPECT_EQ(database->IntegerPrimaryKeyColumn(QString(), QStringLiteral("k")), QLatin1String(item.Key));
    }
}

// Parameterized tests run only when instantiated, so a TEST_P without this line would be compiled
// but not run. The plain TEST above does not need it.
INSTANTIATE_SQLITE_LIBRARY_TEST(TDLSQLiteDatabaseTest);
