// SPDX-License-Identifier: GPL-3.0-or-later
// Attaching and detaching with and without keys, the online backup with its
// progress and cancel, and the copy targets a connection refuses.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatementFacts.h"

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

// Rows of 4000 random bytes: 600 of them fill about 600 pages of 4096 bytes,
// more than two backup steps of 256 pages.
constexpr int ManyRows = 600;

// The message of the ECustomException AAction raised; fails when none came.
template <class F> QString CatchMessage(F &&AAction)
{
    // Exceptions of other types pass through to the test framework. Without an exception,
    // ADD_FAILURE records the failure but does not stop the test, and the caller goes on with a
    // null string.
    try {
        AAction();
    } catch (const ECustomException &error) {
        return error.Message();
    }
    ADD_FAILURE() << "no ECustomException";
    return QString();
}

// Keeps every statement text the connection asks about, as the library gets it.
class TRecordingInspector : public ISQLiteStatementInspector {
public:
    // Hands the text on to the parser inspector, so the connection gets real facts and behaves as
    // usual while it is recorded. The method is const, which is why Texts is mutable.
    TStatementFacts Inspect(const QString &ASQL) const override
    {
        Texts.append(ASQL);
        return FInner.Inspect(ASQL);
    }
    mutable QStringList Texts;

private:
    TParserStatementInspector FInner;
};

} // namespace

// Runs against the SQLite library given as the test parameter, and Library().Codec tells whether
// that one can encrypt. CreateFile leaves a closed file behind, so a test decides itself which
// connections hold it, and Rows checks a result from outside those connections.
class TDLSQLiteDatabaseBackupTest : public SQLiteLibraryTest {
protected:
    // A new database file with a table t(a) of ARows random blobs; closed again.
    QString CreateFile(const QString &AName, const QByteArray &AKey = QByteArray(), int ARows = 3)
    {
        TDLSQLiteDatabase database;
        database.SetFileName(FFolder.FilePath(AName));
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), AKey);
        // The recursive query counts from 1 while i is below ARows, one row per number. The first
        // row does not depend on the limit, so ARows of 0 would still insert one.
        database.Execute(QStringLiteral("create table t(a); "
                                        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                        "insert into t select randomblob(4000) from n")
                             .arg(ARows));
        return database.FileName();
    }
    std::unique_ptr<TDLSQLiteDatabase> Open(const QString &AFileName, const QByteArray &AKey = QByteArray())
    {
        auto database = std::make_unique<TDLSQLiteDatabase>();
        database->SetFileName(AFileName);
        // The key is set before connecting because an encrypted file cannot be read without it.
        // Plain files pass the empty key.
        database->SetEncryptionKeys(QStringLiteral("main"), AKey);
        database->SetConnected(true);
        return database;
    }
    QString Rows(const QString &AFileName, const QByteArray &AKey = QByteArray())
    {
        // The connection is a temporary and closes when the statement ends, so the count comes
        // from the file itself and no lock stays behind for the next step. The result is text,
        // which is why callers compare with strings.
        return Open(AFileName, AKey)->QuerySingleValue(QStringLiteral("select count(*) from t"));
    }
    // Every text a connection lets out about its statements: events, profile, errors.
    void Capture(TDLSQLiteDatabase &ADatabase)
    {
        // The handlers keep a pointer to the fixture, so the connection must not outlive it.
        // Connections local to a test body meet this.
        ADatabase.BeforePrepare = [this](TDLSQLiteDatabase *, const QString &ASQL) { FSeen.append(ASQL); };
        ADatabase.AfterExecute = [this](TDLSQLiteDatabase *, const QString &ASQL) { FSeen.append(ASQL); };
        ADatabase.OnProfile = [this](TDLSQLiteDatabase *, const QString &ASQL, quint64) { FSeen.append(ASQL); };
    }
    // Looks for the key both as text and as hex digits in either case, the two ways it could
    // appear in a statement. AKey must not be empty, since every string contains the empty one.
    // With nothing captured the check passes without proving anything.
    void ExpectNowhere(const QByteArray &AKey, const QStringList &AMore = QStringList())
    {
        for (const QString &text : FSeen + AMore) {
            EXPECT_FALSE(text.contains(QString::fromUtf8(AKey)) ||
                         text.contains(QString::fromLatin1(AKey.toHex()), Qt::CaseInsensitive))
                << text.toStdString();
        }
    }

    TempFolder FFolder;
    QStringList FSeen;
};

// ---------------------------------------------------------------------------
// Attach and detach

TEST_P(TDLSQLiteDatabaseBackupTest, AttachesAndDetachesUnderNamesThatNeedQuoting)
{
    // The apostrophe in the file name and the space in the schema name would each break an ATTACH
    // statement that did not quote them.
    const QString attached = CreateFile(QStringLiteral("O'Brien's.db"));
    auto database = Open(CreateFile(QStringLiteral("main.db")));
    database->Attach(attached, QStringLiteral("my aux"), QByteArray());
    EXPECT_TRUE(database->GetDatabases().contains(QStringLiteral("my aux=") + attached));
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from [my aux].t")), QStringLiteral("3"));
    EXPECT_TRUE(database->GetEncryptionKeys(QStringLiteral("my aux")).isEmpty());
    database->Detach(QStringLiteral("my aux"));
    EXPECT_FALSE(database->IsAttachedSchema(QStringLiteral("my aux")));
    EXPECT_EQ(database->GetDatabases().size(), 1);

    // Both attempts fail; the second one's error is the caller's.
    const QString missing = FFolder.FilePath(QStringLiteral("no folder/x.db"));
    const ESQLiteException error =
        CatchSQLite([&] { database->Attach(missing, QStringLiteral("gone"), QByteArray()); });
    // 14 is SQLITE_CANTOPEN: SQLite creates a missing file but not a missing folder.
    EXPECT_EQ(error.GetParam(QStringLiteral("ErrorCode")), QStringLiteral("14"));
    EXPECT_FALSE(database->IsAttachedSchema(QStringLiteral("gone")));
    EXPECT_THROW(database->Detach(QStringLiteral("gone")), ESQLiteException);
}

TEST_P(TDLSQLiteDatabaseBackupTest, AttachesWithABoundKeyThatNeverShows)
{
    if (!Library().Codec) {
        // Regression: a library without a codec took the key and attached, even
        // created, the file unencrypted.
        auto database = Open(CreateFile(QStringLiteral("main.db")));
        const QString file = FFolder.FilePath(QStringLiteral("new.db"));
        // ATTACH creates a file that does not exist, so the refusal has to come before the
        // statement runs. The checks below confirm that neither a file nor a schema is left.
        const ESQLiteException error = CatchSQLite([&] { database->Attach(file, QStringLiteral("sec"), "key words"); });
        // Compares the part before the first carriage return, leaving out whatever details follow
        // it in the message.
        EXPECT_EQ(error.Message().section(u'\r', 0, 0), QStringLiteral("SQLite library does not support encryption."));
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_FALSE(database->IsAttachedSchema(QStringLiteral("sec")));
        return;
    }
    // The apostrophe would be doubled in a quoted literal, and a search for the whole key would
    // then miss it. The checks on the statements look for the fragment secretword, which survives
    // quoting.
    const QByteArray key = "it's a secretword";
    const QString keyed = CreateFile(QStringLiteral("keyed.db"), key);
    auto database = Open(CreateFile(QStringLiteral("main.db")));
    Capture(*database);
    {
        // Regression: a key written into the statement was masked in every text shown,
        // so only the statement the library runs tells that the key is bound.
        const auto statements = std::make_shared<TRecordingInspector>();
        SQLiteStatementFacts::SetInspector(statements);
        // The inspector is set through a static call and not on this connection. The destructor
        // takes the recorder out again when the block ends, even if Attach throws.
        struct TRestore {
            ~TRestore() { SQLiteStatementFacts::SetInspector(nullptr); }
        } restore;
        database->Attach(keyed, QStringLiteral("sec"), key);
        // The placeholder must be the last thing in the statement: a key written out would end the
        // text with a literal instead of the question mark.
        EXPECT_TRUE(std::any_of(statements->Texts.cbegin(), statements->Texts.cend(), [](const QString &AText) {
            return AText.startsWith(QLatin1String("attach ")) && AText.endsWith(QLatin1String(" key ?"));
        })) << statements->Texts.join(u'|').toStdString();
        for (const QString &text : std::as_const(statements->Texts)) {
            EXPECT_FALSE(text.contains(QLatin1String("secretword")) ||
                         text.contains(QString::fromLatin1(key.toHex()), Qt::CaseInsensitive))
                << text.toStdString();
        }
    }
    // Schema names are matched without regard to case, so SEC finds the key stored for sec.
    // Detaching forgets it, as the check after Detach shows.
    EXPECT_EQ(database->GetEncryptionKeys(QStringLiteral("SEC")), key);
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from sec.t")), QStringLiteral("3"));
    database->Detach(QStringLiteral("sec"));
    EXPECT_TRUE(database->GetEncryptionKeys(QStringLiteral("sec")).isEmpty());

    const ESQLiteException wrong = CatchSQLite([&] { database->Attach(keyed, QStringLiteral("sec"), "wrong words"); });
    // 26 is SQLITE_NOTADB: read with the wrong key, the file does not look like a database.
    EXPECT_EQ(wrong.GetParam(QStringLiteral("ErrorCode")), QStringLiteral("26"));
    QStringList fields;
    // The data fields of the exception are searched along with its message, since either could
    // carry the statement or the key.
    wrong.AddDataFields(fields);
    ExpectNowhere(key, fields + QStringList{wrong.Message()});
    ExpectNowhere("wrong words", fields + QStringList{wrong.Message()});
    // Guards the two checks before it, which would also pass if no event had ever fired.
    EXPECT_FALSE(FSeen.isEmpty());

    // Regression: a key bound to ATTACH ... KEY ? was recorded as no key.
    struct TCase {
        const char *SQL;
        const char *FileParam;
        const char *KeyParam;
        TFieldType KeyType;
    };
    // The first two cases have unnamed parameters, matched by position. In the last one the file
    // is added first but named ?2, so matching by position would swap file and key.
    const TCase cases[] = {
        {"attach ? as b key ?", "", "", TFieldType::ftString},
        {"attach ? as b key ?", "", "", TFieldType::ftBlob},
        {"attach :f as b key :k", ":f", ":k", TFieldType::ftString},
        {"attach ?2 as b key ?1", "?2", "?1", TFieldType::ftString},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.SQL);
        TParams params;
        params.Add(QString::fromLatin1(test.FileParam), TFieldType::ftString, keyed);
        // The same key goes in once as raw bytes and otherwise as text. Both must be recorded as
        // identical bytes, or the key returned for the schema would depend on the parameter type.
        params.Add(QString::fromLatin1(test.KeyParam), test.KeyType,
                   test.KeyType == TFieldType::ftBlob ? Variant(key) : Variant(QString::fromUtf8(key)));
        database->Execute(QString::fromLatin1(test.SQL), &params);
        EXPECT_EQ(database->GetEncryptionKeys(QStringLiteral("b")), key);
        EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from b.t")), QStringLiteral("3"));
        // Frees the name b, which the next case attaches again.
        database->Detach(QStringLiteral("b"));
    }
    ExpectNowhere(key);

    // Attached without a key to a keyed connection, an unencrypted file needs the
    // empty key: the second attempt.
    const QString plain = CreateFile(QStringLiteral("plain.db"));
    auto keyedMain = Open(keyed, key);
    keyedMain->Attach(plain, QStringLiteral("plain"), QByteArray());
    EXPECT_EQ(keyedMain->QuerySingleValue(QStringLiteral("select count(*) from plain.t")), QStringLiteral("3"));
    // The retry with an empty key must also be recorded as no key, not as the key of the main
    // database.
    EXPECT_TRUE(keyedMain->GetEncryptionKeys(QStringLiteral("plain")).isEmpty());
}

// ---------------------------------------------------------------------------
// Backup

TEST_P(TDLSQLiteDatabaseBackupTest, BacksUpWithProgressStepByStep)
{
    auto database = Open(CreateFile(QStringLiteral("source.db"), QByteArray(), ManyRows));
    const QString target = FFolder.FilePath(QStringLiteral("copy.db"));
    QList<QPair<int, int>> calls;
    // The callback runs after each step with the pages left, the total and a cancel flag passed by
    // reference.
    const int result = database->Backup(target, [&](int ARemaining, int APageCount, bool &ACancel) {
        EXPECT_FALSE(ACancel) << "the flag starts false";
        calls.append({ARemaining, APageCount});
    });
    EXPECT_EQ(result, SQLITE_OK);
    // About 600 pages at 256 a step need three steps; with 602 pages the remaining counts would be
    // 346, 90 and 0. This is an ASSERT because the lines below read the first and last entries.
    ASSERT_GE(calls.size(), 3);
    EXPECT_EQ(calls.last().first, 0);
    EXPECT_EQ(calls.first().second, database->PageCount());
    for (qsizetype i = 1; i < calls.size(); ++i) {
        // A step copies 256 pages or whatever is left: 346 falls to 90 by 256, then 90 falls to 0
        // by 90.
        EXPECT_EQ(calls[i - 1].first - calls[i].first, std::min(256, calls[i - 1].first));
    }
    EXPECT_EQ(Rows(target), QString::number(ManyRows));
    EXPECT_EQ(database->Backup(target, nullptr), SQLITE_OK) << "an existing database is overwritten";
}

// The flag takes effect after the step that has just run, so the outcome depends on whether pages
// are left by then. With some left the target is rolled back and BackupCancelled returned; with
// none left the copy counts as finished.
TEST_P(TDLSQLiteDatabaseBackupTest, CancelledBackupReturnsItsOwnResultAndRollsTheTargetBack)
{
    auto database = Open(CreateFile(QStringLiteral("source.db"), QByteArray(), ManyRows));
    int calls = 0;
    const auto cancelAtOnce = [&](int, int, bool &ACancel) {
        ++calls;
        ACancel = true;
    };
    // Regression: a cancelled backup returned 0, as a finished one does.
    const QString fresh = FFolder.FilePath(QStringLiteral("fresh.db"));
    EXPECT_EQ(database->Backup(fresh, cancelAtOnce), TDLSQLiteDatabase::BackupCancelled);
    EXPECT_NE(TDLSQLiteDatabase::BackupCancelled, SQLITE_OK);
    EXPECT_EQ(calls, 1) << "stopped after the first step of 256 pages";
    // The library rolls the target back: a new file stays empty, no partial copy.
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_EQ(QFileInfo(fresh).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(fresh + QStringLiteral("-journal")));

    // Five rows against 600 in the source, so the count shows whether the old content came back or
    // part of the copy stayed.
    const QString existing = CreateFile(QStringLiteral("existing.db"), QByteArray(), 5);
    EXPECT_EQ(database->Backup(existing, cancelAtOnce), TDLSQLiteDatabase::BackupCancelled);
    EXPECT_EQ(Rows(existing), QStringLiteral("5"));
    EXPECT_EQ(Open(existing)->IntegrityCheck(), QStringLiteral("ok\n"));

    // Asked to stop after the last step, the copy is complete and says so.
    auto small = Open(CreateFile(QStringLiteral("small.db")));
    // Three rows take only a few pages, so the first step of up to 256 is also the last and the
    // request comes too late to matter.
    EXPECT_EQ(small->Backup(FFolder.FilePath(QStringLiteral("small copy.db")), cancelAtOnce), SQLITE_OK);
    EXPECT_EQ(Rows(FFolder.FilePath(QStringLiteral("small copy.db"))), QStringLiteral("3"));
}

// The source fits into a single step, so more than one call means that steps were refused and
// tried again. The callback runs for those refused steps too, which lets it release the lock from
// inside the backup.
TEST_P(TDLSQLiteDatabaseBackupTest, RetriesATargetAnotherConnectionHolds)
{
    auto database = Open(CreateFile(QStringLiteral("source.db")));
    const QString target = CreateFile(QStringLiteral("held.db"), QByteArray(), 1);
    auto holder = Open(target);
    holder->Execute(QStringLiteral("begin exclusive"));
    int calls = 0;
    const int result = database->Backup(target, [&](int, int, bool &) {
        if (++calls == 3) {
            holder->Rollback();
        }
    });
    EXPECT_EQ(result, SQLITE_OK);
    EXPECT_GT(calls, 3) << "busy steps were retried until the holder let go";
    // The target had one row before; three show that the copy really replaced it once the lock was
    // gone.
    EXPECT_EQ(Rows(target), QStringLiteral("3"));
}

// Fault pinned: a writer committing between the steps of a copy made the
// library start it again each time, for ever.
TEST_P(TDLSQLiteDatabaseBackupTest, AWriterBetweenEveryStepCannotMakeTheCopyStartOverForEver)
{
    const QString source = CreateFile(QStringLiteral("source.db"), QByteArray(), ManyRows);
    auto database = Open(source);
    auto writer = Open(source);
    // The writer runs inside the callback, on the same thread as the backup. Waiting there for a
    // lock the backup holds could not succeed, so it has to fail at once.
    writer->Execute(QStringLiteral("pragma busy_timeout = 0"));
    const QString target = FFolder.FilePath(QStringLiteral("copy.db"));
    int calls = 0;
    int written = 0;
    int keptOut = 0;
    const int result = database->Backup(target, [&](int, int, bool &ACancel) {
        // Enough for a copy that ends; a copy that starts over for ever is stopped here.
        ACancel = ++calls > 100;
        // A commit through another connection makes the library start the copy again. Once the
        // backup holds the database the insert fails instead; the exception is counted here and
        // must not escape through Backup.
        try {
            writer->Execute(QStringLiteral("insert into t values (randomblob(4000))"));
            ++written;
        } catch (const ESQLiteException &) {
            ++keptOut;
        }
    });
    ASSERT_EQ(result, SQLITE_OK) << calls << " steps";
    // Each restart needs a commit before it, so the writer must have got through at least that
    // often before being kept out.
    EXPECT_GE(written, TDLSQLiteDatabase::MaxBackupRestarts);
    EXPECT_GE(keptOut, 1) << "the writer waits while the copy holds the database";
    auto copy = Open(target);
    EXPECT_EQ(copy->IntegrityCheck(), QStringLiteral("ok\n"));
    // The copy is the database as it was at one moment.
    const int rows = copy->QuerySingleValue(QStringLiteral("select count(*) from t")).toInt();
    // The final pass began after the commits that used up the restarts, so those rows must be in
    // the copy. The upper bound allows for commits that came too late to be included.
    EXPECT_GE(rows, ManyRows + TDLSQLiteDatabase::MaxBackupRestarts);
    EXPECT_LE(rows, ManyRows + written);
}

TEST_P(TDLSQLiteDatabaseBackupTest, StopsWithAClearMessageWhereWritersNeverLetTheDatabaseBeHeld)
{
    const QString source = CreateFile(QStringLiteral("source.db"), QByteArray(), ManyRows);
    auto database = Open(source);
    // Without a wait, the attempt to hold the source fails immediately when the writer has it, and
    // the backup gives up rather than waiting.
    database->Execute(QStringLiteral("pragma busy_timeout = 0"));
    auto writer = Open(source);
    const QString target = FFolder.FilePath(QStringLiteral("copy.db"));
    int restarts = 0;
    int last = -1;
    const QString message = CatchMessage([&] {
        database->Backup(target, [&](int ARemaining, int, bool &) {
            // Pages left should fall with each step, so a count that stays equal or rises means no
            // progress and is taken as a restart. With 346 after 346 it adds one. The -1 in last
            // keeps the first call from counting.
            restarts += last >= 0 && ARemaining >= last ? 1 : 0;
            last = ARemaining;
            // While restarts are still allowed, each call commits one row to force the next. After
            // that the writer locks the database and stays in its transaction; InTransaction
            // prevents a second begin, which would be an error.
            if (restarts < TDLSQLiteDatabase::MaxBackupRestarts) {
                writer->Execute(QStringLiteral("insert into t values (1)"));
            } else if (!writer->InTransaction()) {
                // The writer takes the database for itself and keeps it.
                writer->Execute(QStringLiteral("begin exclusive; insert into t values (2)"));
            }
        });
    });
    EXPECT_TRUE(message.startsWith(QStringLiteral("The database kept changing while it was copied")))
        << message.toStdString();
    // The exclusive lock must go before the count, because the source connection does not wait and
    // its query would fail.
    writer->Rollback();
    // Three single-row inserts were committed. The row holding 2 belonged to the transaction
    // rolled back and does not count.
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from t")).toInt(), ManyRows + 3)
        << "the source connection is free again";
}

// A target is judged by the file it leads to, not by how its path is spelled. The source has three
// rows and the attached file five, so an overwrite would show in the counts after the loop.
TEST_P(TDLSQLiteDatabaseBackupTest, RefusesToCopyIntoItsOwnFiles)
{
    const QString source = CreateFile(QStringLiteral("source.db"));
    const QString attached = CreateFile(QStringLiteral("attached.db"), QByteArray(), 5);
    const QString empty = FFolder.WriteFile(QStringLiteral("empty.db"), QByteArray());
    const QString link = FFolder.FilePath(QStringLiteral("link.db"));
    const QString hardLink = FFolder.FilePath(QStringLiteral("hard.db"));
    ASSERT_TRUE(QFile::link(attached, link));
    // A hard link is a second name for the same file, so resolving the path does not lead back to
    // source as it does for a symbolic link. Both links are asserted, since the loop would prove
    // nothing about them if they were missing.
    ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(hardLink).constData()), 0);
    auto database = Open(source);
    database->Attach(attached, QStringLiteral("aux"), QByteArray());
    database->Attach(empty, QStringLiteral("blank"), QByteArray());

    // Regression: the backup waited for ever on its own file; into an attached
    // one it overwrote a database the connection had open.
    for (const QString &target :
         {source, attached, empty, link, hardLink, FFolder.Path() + QStringLiteral("/./source.db"),
          source + QStringLiteral("-journal"), attached + QStringLiteral("-wal")}) {
        SCOPED_TRACE(target.toStdString());
        // Journal and WAL names count as the connection's own files too: SQLite uses them next to
        // the database, and a copy written there would get in its way.
        EXPECT_TRUE(database->IsDatabaseFile(target));
        // The message repeats the path as the caller gave it, not the file that a link leads to.
        const QString expected = QStringLiteral("Cannot copy the database into ") + target +
                                 QStringLiteral(": the file is open on this connection");
        EXPECT_EQ(CatchMessage([&] { database->Backup(target, nullptr); }), expected);
        EXPECT_EQ(CatchMessage([&] { database->VacuumInto(target); }), expected);
    }
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from aux.t")), QStringLiteral("5"));
    EXPECT_EQ(QFileInfo(empty).size(), 0);

    const QString vacuumed = FFolder.FilePath(QStringLiteral("vacuumed.db"));
    EXPECT_FALSE(database->IsDatabaseFile(vacuumed));
    database->VacuumInto(vacuumed);
    EXPECT_EQ(Rows(vacuumed), QStringLiteral("3"));
    // The refusal lasts as long as the file is attached. After Detach the same path is an ordinary
    // target, and its five rows are replaced by three.
    database->Detach(QStringLiteral("aux"));
    EXPECT_FALSE(database->IsDatabaseFile(attached));
    EXPECT_EQ(database->Backup(attached, nullptr), SQLITE_OK);
    EXPECT_EQ(Rows(attached), QStringLiteral("3"));
}

// Each refusal has to come before the target is opened, since opening would create it; the checks
// for a missing file confirm this.
TEST_P(TDLSQLiteDatabaseBackupTest, RefusesEncryptedSourcesAndLibrariesWithoutTheBackupAPI)
{
    const QString target = FFolder.FilePath(QStringLiteral("copy.db"));
    if (Library().Codec) {
        auto keyed = Open(CreateFile(QStringLiteral("keyed.db"), "k"), "k");
        EXPECT_EQ(CatchMessage([&] { keyed->Backup(target, nullptr); }),
                  QStringLiteral("Cannot backup encrypted database"));
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    auto database = Open(CreateFile(QStringLiteral("source.db")));
    // Saves the function pointer on construction and puts it back on destruction, also when the
    // test leaves early. The driver is not owned by this one connection, so a null left behind
    // would reach later tests.
    struct THide {
        decltype(TSQLite3Driver::sqlite3_backup_init) Init = Driver().sqlite3_backup_init;
        ~THide() { Driver().sqlite3_backup_init = Init; }
    } restore;
    Driver().sqlite3_backup_init = nullptr;
    EXPECT_EQ(CatchMessage([&] { database->Backup(target, nullptr); }),
              QStringLiteral("SQLite library does not support the online backup API"));
    EXPECT_FALSE(QFileInfo::exists(target));

    database->SetConnected(false);
    // Put back by hand so that the missing connection is the one reason left to refuse. The
    // destructor then writes the same pointer again, which changes nothing.
    Driver().sqlite3_backup_init = restore.Init;
    EXPECT_EQ(CatchSQLite([&] { database->Backup(target, nullptr); }).Message().section(u'\r', 0, 0),
              QStringLiteral("Database not connected."));
}

// Tests declared with TEST_P do not run until their suite is instantiated, so this line is what
// makes the whole file execute.
INSTANTIATE_SQLITE_LIBRARY_TEST(TDLSQLiteDatabaseBackupTest);
