// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "sql/Korrin.SQLite3.Keywords.h"
#include "sqlite/SQLiteErrorDecoration.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"
#include "SQLiteTestPaths.h"

#include <QFile>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <cfenv>

namespace {

// Serves for versions and descriptions as well as file names: it decodes the UTF-8 C strings held
// by the library records and test paths.
QString Path(const char *APath)
{
    return QString::fromUtf8(APath);
}

// An in-memory database of a driver's library, closed at the end of the scope.
class TMemoryDatabase {
public:
    // The driver is kept by reference and called again in the destructor, so it has to outlive
    // this object and keep its library loaded until the scope ends.
    explicit TMemoryDatabase(const TSQLite3Driver &ADriver) : FDriver(ADriver)
    {
        FDriver.sqlite3_open(":memory:", &FDB);
    }
    // sqlite3_close refuses to close a connection that still has unfinalized statements, so a test
    // that prepares one must finalize it before this object goes out of scope.
    ~TMemoryDatabase() { FDriver.sqlite3_close(FDB); }
    sqlite3 *DB() const { return FDB; }
    // A failing ASSERT in a helper returns from the helper only. The calling test is marked as
    // failed but runs on with its next line.
    void Exec(const char *ASQL) const
    {
        ASSERT_EQ(FDriver.sqlite3_exec(FDB, ASQL, nullptr, nullptr, nullptr), SQLITE_OK) << ASQL;
    }

private:
    const TSQLite3Driver &FDriver;
    sqlite3 *FDB = nullptr;
};

// The entry points are compared with null and not called, so the check fits a driver that was
// never loaded, one that was unloaded and one whose last load was refused. It samples some of the
// pointers and does not walk the whole table.
void ExpectUnloaded(const TSQLite3Driver &ADriver)
{
    EXPECT_FALSE(ADriver.DriverLoaded());
    EXPECT_TRUE(ADriver.DLLFileName().isEmpty());
    EXPECT_FALSE(ADriver.sqlite3drv_driver_present());
    EXPECT_EQ(ADriver.sqlite3_open, nullptr);
    EXPECT_EQ(ADriver.sqlite3_libversion, nullptr);
    EXPECT_EQ(ADriver.sqlite3_db_readonly, nullptr);
    EXPECT_EQ(ADriver.sqlite3_close_v2, nullptr);
    EXPECT_EQ(ADriver.sqlite3_key_v2, nullptr);
    EXPECT_EQ(ADriver.sqlite3_recover_finish, nullptr);
}

} // namespace

// --- per library ------------------------------------------------------------------

class TSQLite3DriverLibrary : public SQLiteLibraryTest {};

TEST_P(TSQLite3DriverLibrary, DescribesAndProbesTheLibrary)
{
    const TSQLite3Driver &driver = Driver();
    EXPECT_TRUE(driver.sqlite3drv_driver_present());
    EXPECT_EQ(driver.sqlite3drv_libversion(), Path(Library().Version));
    EXPECT_EQ(driver.GetDescription(), Path(Library().Description));

    QString version;
    // Each flag starts at the value a wrong result would have. The FTS and R-Tree flags start
    // false because both libraries must turn them on; the ICU and encryption flags start true, so
    // a library without those features shows that GetCapabilities clears them.
    bool fts3 = false, fts4 = false, fts5 = false, rtree = false, icu = true, encryption = true, encryptionV2 = true;
    int threadSafe = 0;
    driver.GetCapabilities(version, fts3, fts4, fts5, rtree, icu, encryption, encryptionV2, threadSafe);
    EXPECT_EQ(version, Path(Library().Version));
    EXPECT_TRUE(fts3 && fts4 && fts5 && rtree);
    EXPECT_EQ(icu, Library().ICU);
    EXPECT_EQ(encryption, Library().Codec);
    EXPECT_EQ(encryptionV2, Library().Codec);
    EXPECT_EQ(threadSafe, 1);

    EXPECT_EQ(driver.sqlite3drv_supports_recover(), Library().Recover);
    EXPECT_TRUE(driver.sqlite3drv_supports_backup());
    EXPECT_TRUE(driver.sqlite3drv_supports_column_metadata());
    EXPECT_TRUE(driver.sqlite3drv_supports_keywords());
    EXPECT_TRUE(driver.sqlite3drv_supports_profile());
    EXPECT_TRUE(driver.sqlite3drv_supports_table_list());
    // These are function pointers used as booleans: the line tests that the optional entry points
    // were resolved and calls none of them.
    EXPECT_TRUE(driver.sqlite3_error_offset && driver.sqlite3_changes64 && driver.sqlite3_txn_state);
    // Probes run on a fresh database each: a table of one probe is gone in the next.
    EXPECT_TRUE(driver.sqlite3drv_can_execute(QStringLiteral("create table x(a)")));
    EXPECT_TRUE(driver.sqlite3drv_can_execute(QStringLiteral("create table x(a)")));
    // This fails only because the table made by the previous probe went away with its database. If
    // probes shared a connection, the second "create table" above would fail too.
    EXPECT_FALSE(driver.sqlite3drv_can_execute(QStringLiteral("select * from x")));
    EXPECT_FALSE(driver.sqlite3drv_can_execute(QStringLiteral("create virtual table v using nosuchmodule(a)")));
    EXPECT_EQ(driver.sqlite3drv_can_execute(QStringLiteral("select jsonb('[1]')")), Library().JSONB);
}

TEST_P(TSQLite3DriverLibrary, ListsTheFunctionsOfTheLibrary)
{
    QStringList names;
    ASSERT_TRUE(Driver().GetFunctionNames(names));
    // Each name once, though the library lists one row per argument count.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    // The sample mixes core functions with ones that come from compiled-in modules: snippet and
    // bm25 belong to full-text search and rtreecheck to R-Tree. A list limited to the core
    // functions would fail here.
    for (const char *name : {"abs", "count", "json_extract", "row_number", "snippet", "bm25", "rtreecheck"}) {
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
    }
    EXPECT_EQ(names.contains(QStringLiteral("jsonb")), Library().JSONB);
    EXPECT_EQ(names.contains(QStringLiteral("icu_load_collation")), Library().ICU);

    // A driver without a library must report failure instead of calling through its null entry
    // points.
    TSQLite3Driver unloaded;
    EXPECT_FALSE(unloaded.GetFunctionNames(names));
}

// The keyword list is global, so the test plants a word that no library has and watches it. It
// survives another driver's load and unload, disappears when the process driver unloads, and is
// replaced again when that driver loads.
TEST_P(TSQLite3DriverLibrary, KeywordListFollowsTheProcessDriver)
{
    TSQLite3Driver &driver = Driver();
    QStringList libraryWords;
    ASSERT_TRUE(driver.GetKeywords(libraryWords));
    ASSERT_GT(libraryWords.size(), 100);
    // The words are compared as sets because only membership matters here, not the order in which
    // the library or the global list returns them.
    const auto asSet = [](const QStringList &AWords) { return QSet<QString>(AWords.begin(), AWords.end()); };

    // A temporary driver leaves the list alone.
    SetSQLiteKeywords({QStringLiteral("NOTAKEYWORD")});
    {
        // The inner block makes this driver's destruction part of the test: the planted word must
        // outlast both its load and its end.
        TSQLite3Driver other;
        ASSERT_TRUE(other.sqlite3drv_load_library(Path(Library().Path)));
    }
    EXPECT_EQ(SQLiteKeywords(), QStringList{QStringLiteral("NOTAKEYWORD")});

    driver.sqlite3drv_unload_library();
    EXPECT_FALSE(IsSQLiteKeyword(QStringLiteral("NOTAKEYWORD")));
    // With no library loaded the list is not empty: it falls back to a fixed set of 147 words, so
    // keyword checks still work.
    EXPECT_EQ(SQLiteKeywords().size(), 147);

    // The word is planted a second time so that the next check proves the load itself replaces the
    // list, and not merely the unload before it.
    SetSQLiteKeywords({QStringLiteral("NOTAKEYWORD")});
    ASSERT_TRUE(driver.sqlite3drv_load_library(Path(Library().Path)));
    EXPECT_EQ(asSet(SQLiteKeywords()), asSet(libraryWords));
    EXPECT_TRUE(IsSQLiteKeyword(QStringLiteral("select")));
}

TEST_P(TSQLite3DriverLibrary, GrammarDialectFollowsTheProcessDriver)
{
    // Debian's library is older and built with ORDER BY and LIMIT on UPDATE
    // and DELETE; the bundled one is newer and built without.
    const bool newer = QString::fromUtf8(Library().Name) == QLatin1String("bundled");
    // The expected dialect is filled in from one flag, since the two libraries under test differ
    // in every one of these features. A field added to the dialect needs a line here, or it is
    // compared at its default value.
    TSQLiteDialect expected;
    expected.DigitSeparators = newer;
    expected.AggregateOrderBy = newer;
    expected.RaiseExpression = newer;
    expected.TriggerAliases = newer;
    expected.TempTriggerSchemas = newer;
    expected.AlterConstraints = newer;
    expected.JoinWordFunctions = newer;
    expected.UpdateDeleteLimit = !newer;
    EXPECT_TRUE(SQLiteDialect() == expected);

    TSQLite3Driver &driver = Driver();
    driver.sqlite3drv_unload_library();
    EXPECT_TRUE(SQLiteDialect() == TSQLiteDialect());
    // The default dialect has this field off, while the older library turns it on. For that
    // library the states before and after the unload therefore differ, and a dialect left over
    // from either state would fail one of the comparisons.
    EXPECT_FALSE(SQLiteDialect().UpdateDeleteLimit);
    ASSERT_TRUE(driver.sqlite3drv_load_library(Path(Library().Path)));
    EXPECT_TRUE(SQLiteDialect() == expected);
}

// The generation counts real state changes. Here it goes 0, 1 after the load, 2 after the unload
// and 3 after the reload, while loading the same name again or unloading twice adds nothing. Code
// that remembers the number can thus tell that its library has been exchanged.
TEST_P(TSQLite3DriverLibrary, LoadsUnloadsAndReloads)
{
    const QString path = Path(Library().Path);
    TSQLite3Driver driver;
    EXPECT_EQ(driver.LoadGeneration(), 0u);
    ExpectUnloaded(driver);

    ASSERT_TRUE(driver.sqlite3drv_load_library(path));
    EXPECT_TRUE(driver.DriverLoaded());
    EXPECT_EQ(driver.DLLFileName(), path);
    EXPECT_EQ(driver.sqlite3drv_filename(), path);
    EXPECT_EQ(driver.LoadGeneration(), 1u);
    EXPECT_EQ(driver.sqlite3drv_supports_encryption_v2(), Library().Codec);

    // The loaded name again: nothing happens.
    ASSERT_TRUE(driver.sqlite3drv_load_library(path));
    EXPECT_EQ(driver.LoadGeneration(), 1u);

    driver.sqlite3drv_unload_library();
    EXPECT_EQ(driver.LoadGeneration(), 2u);
    ExpectUnloaded(driver);
    driver.sqlite3drv_unload_library();
    EXPECT_EQ(driver.LoadGeneration(), 2u);

    ASSERT_TRUE(driver.sqlite3drv_load_library(path));
    EXPECT_EQ(driver.LoadGeneration(), 3u);
    EXPECT_TRUE(driver.sqlite3drv_can_execute(QStringLiteral("select 1")));
}

TEST_P(TSQLite3DriverLibrary, ASecondDriverOfTheSameLibraryLeavesItRunning)
{
    // Both drivers share the one module; the second one's unload must not shut
    // SQLite down under the first one (which would, among other things, drop its
    // automatic extensions).
    TSQLite3Driver &driver = Driver();
    // The connection is opened before the second driver exists and used after it is gone, so a
    // shutdown of the shared module in between would show up in the insert below.
    TMemoryDatabase database(driver);
    database.Exec("create table t(a); insert into t values (1)");
    driver.sqlite3drv_auto_load_extension(SQLiteTestPaths::AnswerExtension(), QStringLiteral("answer_init"));
    {
        TSQLite3Driver second;
        ASSERT_TRUE(second.sqlite3drv_load_library(Path(Library().Path)));
    }
    database.Exec("insert into t values (2)");
    // One row was inserted before the second driver came and went and one after it, so a total of
    // 2 shows that the connection kept its state.
    EXPECT_EQ(driver.sqlite3drv_total_changes(database.DB()), 2);
    EXPECT_TRUE(driver.sqlite3drv_can_execute(QStringLiteral("select answer()")));
    // SQLite keeps automatic extensions per module and not per connection, so a registration left
    // here would reach the connections of later tests.
    driver.sqlite3drv_reset_auto_extension();
}

TEST_P(TSQLite3DriverLibrary, CountsChanges)
{
    const TSQLite3Driver &driver = Driver();
    // A null connection is a valid argument for both counters and yields 0.
    EXPECT_EQ(driver.sqlite3drv_changes(nullptr), 0);
    EXPECT_EQ(driver.sqlite3drv_total_changes(nullptr), 0);
    TMemoryDatabase database(driver);
    // The insert changes three rows. The update matches the rows with 1 and 2 and so changes two.
    // The last statement therefore reports 2 and the total is 3 + 2 = 5; creating the table counts
    // for nothing.
    database.Exec("create table t(a); insert into t values (1), (2), (3); update t set a = a + 1 where a < 3");
    EXPECT_EQ(driver.sqlite3drv_changes(database.DB()), 2);
    EXPECT_EQ(driver.sqlite3drv_total_changes(database.DB()), 5);
}

TEST_P(TSQLite3DriverLibrary, RegistersAndResetsAutomaticExtensions)
{
    TSQLite3Driver &driver = Driver();
    int changes = 0;
    driver.SetOnAutoExtensionsChanged([&](TSQLite3Driver *ASender) {
        EXPECT_EQ(ASender, &driver);
        ++changes;
    });
    const auto answerWorks = [&] { return driver.sqlite3drv_can_execute(QStringLiteral("select answer()")); };
    EXPECT_FALSE(answerWorks());

    driver.sqlite3drv_auto_load_extension(SQLiteTestPaths::AnswerExtension(), QStringLiteral("answer_init"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(answerWorks());

    driver.sqlite3drv_reset_auto_extension();
    // The reset notifies the handler just as the registration did, which takes the count from 1 to
    // 2.
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(answerWorks());

    try {
        driver.sqlite3drv_auto_load_extension(QStringLiteral("/nonexistent/answer.so"), QStringLiteral("answer_init"));
        ADD_FAILURE() << "a missing library was accepted";
    } catch (const ECustomException &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Could not load library: /nonexistent/answer.so\r\n")))
            << e.what();
        // The first line names the file. The length check requires some further text after the
        // line break without fixing its wording, which depends on the system's loader.
        EXPECT_GT(e.Message().size(), QStringLiteral("Could not load library: /nonexistent/answer.so\r\n").size());
    }
    try {
        driver.sqlite3drv_auto_load_extension(SQLiteTestPaths::AnswerExtension(), QStringLiteral("no_such_init"));
        ADD_FAILURE() << "a missing entry point was accepted";
    } catch (const ECustomException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Entry point no_such_init not found in library: ") +
                                   SQLiteTestPaths::AnswerExtension());
    }
    // Neither failed registration reached the handler, so the count still stands at 2.
    EXPECT_EQ(changes, 2);
    // The handler captures locals of this test by reference, while the process-wide driver lives
    // on. It has to be removed before the test returns, or a later notification would write to a
    // dead variable.
    driver.SetOnAutoExtensionsChanged(nullptr);
}

// Failing statements through the whole error path: the driver's text and codes, then
// the connection's decoration with the position of the library's byte offset.
TEST_P(TSQLite3DriverLibrary, ReportsFailingStatementsWithTheirPosition)
{
    // One row describes a failing statement twice over: message and codes are checked on the
    // exception as the driver raises it, the position fields after DecorateError has worked on it.
    struct Case {
        const char *sql;
        const char *message; // the library's text
        int errorCode;
        int extendedCode;     // 0: no "ExtendedErrorCode" field
        int offset;           // ErrorOffset, 0 when no position
        int length;           // ErrorLength
        const char *position; // the position line with its excerpt, or "" when none
    };
    // Offsets are 1-based and count UTF-16 units, while SQLite reports 0-based bytes. In the row
    // with 'é😀' the name zz starts at byte 17, because é takes 2 bytes and the emoji 4; in UTF-16
    // they take 1 and 2 units, so zz is at index 14 and its offset is 15. A line break of \r\n
    // counts as two units, and an excerpt loses its leading blanks. Extended codes add a multiple
    // of 256 to the primary code: 19 + 5 * 256 = 1299 and 19 + 256 = 275.
    const Case cases[] = {
        {"SELECT * FORM t", "near \"FORM\": syntax error", 1, 0, 10, 4,
         "Error at line 1, column 10 of the statement:\r\n    SELECT * FORM t"},
        {"SELECT a,\n       nope\n  FROM t", "no such column: nope", 1, 0, 18, 4,
         "Error at line 2, column 8 of the statement:\r\n    nope"},
        {"SELECT 'é😀', zz FROM t", "no such column: zz", 1, 0, 15, 2,
         "Error at line 1, column 15 of the statement:\r\n    SELECT 'é😀', zz FROM t"},
        {"SELECT a\r\n  FROM t\r\n WHERE [b = 1", "unrecognized token: \"[b = 1\"", 1, 0, 28, 6,
         "Error at line 3, column 8 of the statement:\r\n    WHERE [b = 1"},
        {"SELECT * FROM nosuch", "no such table: nosuch", 1, 0, 0, 0, ""},
        {"INSERT INTO t VALUES (NULL, 'x')", "NOT NULL constraint failed: t.a", 19, 1299, 0, 0, ""},
        {"INSERT INTO t VALUES (1, 'xxxx')", "CHECK constraint failed: length(b) < 3", 19, 275, 0, 0, ""},
    };
    const TSQLite3Driver &driver = Driver();
    TMemoryDatabase database(driver);
    database.Exec("create table t(a integer not null, b text check (length(b) < 3))");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        const QString sql = QString::fromUtf8(c.sql);
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt *statement = nullptr;
        int rc = driver.sqlite3_prepare_v2(database.DB(), utf8.constData(), -1, &statement, nullptr);
        // The offset belongs to the connection's most recent error, so it is read straight after
        // the prepare, before a step can replace that error.
        int byteOffset = driver.sqlite3drv_get_error_byte_offset(database.DB());
        // The two constraint rows compile without error and fail only when they run, which is why
        // they carry no position.
        if (rc == SQLITE_OK) {
            rc = driver.sqlite3_step(statement);
        }
        try {
            driver.sqlite3drv_check_error_msg(database.DB(), rc, nullptr);
            ADD_FAILURE() << "nothing raised";
        } catch (ESQLiteException &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
            EXPECT_EQ(e.GetParam(QStringLiteral("ErrorCode")), QString::number(c.errorCode));
            EXPECT_EQ(e.GetParam(QStringLiteral("ExtendedErrorCode")),
                      c.extendedCode ? QString::number(c.extendedCode) : QString());
            // GetParam gives an empty string for a field that does not exist, so the names are
            // checked as well: without an extended code the field must be absent, not just empty.
            EXPECT_EQ(e.Names().contains(QStringLiteral("ExtendedErrorCode")), c.extendedCode != 0);
            // The position is added here and not by the driver, because it needs the SQL text to
            // turn the byte offset into a line, a column and an excerpt.
            SQLiteErrorDecoration::DecorateError(e, QStringLiteral("main"), QStringLiteral("/x.db"), sql, byteOffset,
                                                 {});
            // Decorating uses the offset up: the variable ends at -1 even in the rows that had a
            // position, so it cannot be applied to a later error by mistake.
            EXPECT_EQ(byteOffset, -1);
            EXPECT_EQ(e.ErrorOffset(), c.offset);
            EXPECT_EQ(e.ErrorLength(), c.length);
            const QString position = QString::fromUtf8(c.position);
            // The parts come in a fixed order, separated by blank lines with \r\n endings: the
            // library's message, the position if there is one, then the statement in full.
            const QString expected = QString::fromUtf8(c.message) +
                                     (position.isEmpty() ? QString() : QStringLiteral("\r\n\r\n") + position) +
                                     QStringLiteral("\r\n\r\nSQL Statement:\r\n\r\n") + sql;
            EXPECT_EQ(e.Message(), expected);
        }
        // After a failed prepare the pointer is null, which sqlite3_finalize accepts. After a
        // failed step this call is what allows the database to be closed.
        driver.sqlite3_finalize(statement);
    }
}

TEST_P(TSQLite3DriverLibrary, ExplainsResultCodes)
{
    const TSQLite3Driver &driver = Driver();
    TMemoryDatabase database(driver);
    // The connection has no error: the program's texts stand in.
    EXPECT_EQ(driver.sqlite3drv_get_error_msg(database.DB(), 275), QStringLiteral("A CHECK constraint was violated"));
    // 1038 is 14 + 4 * 256, an extended form of SQLITE_CANTOPEN. The text is found without any
    // connection.
    EXPECT_EQ(driver.sqlite3drv_get_error_msg(nullptr, 1038), QStringLiteral("Unable to open the database file"));
    EXPECT_EQ(driver.sqlite3drv_get_error_msg(database.DB(), SQLITE_ROW), QString());
    EXPECT_EQ(driver.sqlite3drv_get_error_msg(database.DB(), SQLITE_DONE), QString());
    // Without a connection there is no extended code to ask for, so the code passed in comes back
    // unchanged.
    EXPECT_EQ(driver.sqlite3drv_get_extended_error_code(nullptr, 19), 19);
    EXPECT_EQ(driver.sqlite3drv_get_error_byte_offset(nullptr), -1);

    // SQLITE_ROW and SQLITE_DONE report progress, and 256 has a primary code of 256 & 255 = 0,
    // which is SQLITE_OK. None of the four may raise.
    for (int rc : {SQLITE_OK, SQLITE_ROW, SQLITE_DONE, 256}) {
        EXPECT_NO_THROW(driver.sqlite3drv_check_error_msg(database.DB(), rc, nullptr)) << rc;
    }
    // A message from sqlite3_exec is the exception's text (and is freed by the driver).
    char *message = nullptr;
    const int rc = driver.sqlite3_exec(database.DB(), "select nope", nullptr, nullptr, &message);
    ASSERT_NE(message, nullptr);
    try {
        driver.sqlite3drv_check_error_msg(database.DB(), rc, message);
        ADD_FAILURE() << "nothing raised";
    } catch (const ESQLiteException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("no such column: nope"));
        EXPECT_EQ(e.GetParam(QStringLiteral("ErrorCode")), QStringLiteral("1"));
        // The driver raises the error without a position; the offset stays 0 until DecorateError
        // sets it.
        EXPECT_EQ(e.ErrorOffset(), 0);
    }
    // An empty message from the library does not hide the failure.
    char *empty = driver.sqlite3_mprintf("");
    // The message comes from sqlite3_mprintf because the driver frees what it is given, and a
    // string literal could not be freed.
    EXPECT_THROW(driver.sqlite3drv_check_error_msg(nullptr, SQLITE_BUSY, empty), ESQLiteException);
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLite3DriverLibrary);

// --- loading rules ----------------------------------------------------------------

TEST(TSQLite3Driver, RefusesALibraryLackingARequiredEntryPoint)
{
    TSQLite3Driver driver;
    // A working library is loaded first to show that a refused candidate does not bring the
    // previous library back: the driver ends up with none.
    ASSERT_TRUE(driver.sqlite3drv_load_library(Path(TestPaths::BundledSQLite())));
    EXPECT_FALSE(driver.sqlite3drv_load_library(SQLiteTestPaths::StubLacking()));
    ExpectUnloaded(driver);
    EXPECT_EQ(driver.LoadGeneration(), 2u); // the bundled library was unloaded

    // The same stub with that one entry point present loads, and offers nothing.
    ASSERT_TRUE(driver.sqlite3drv_load_library(SQLiteTestPaths::StubComplete()));
    // The description consists of the file name, the version and the features in brackets, which
    // stay empty when the library offers none.
    EXPECT_EQ(driver.GetDescription(), QStringLiteral("libdriverstub_complete.so 0.0.0-stub []"));
    EXPECT_FALSE(driver.sqlite3drv_supports_backup() || driver.sqlite3drv_supports_recover() ||
                 driver.sqlite3drv_supports_encryption() || driver.sqlite3drv_supports_keywords() ||
                 driver.sqlite3drv_supports_table_list());
    // The marker entry shows that a failing call leaves the caller's list as it was, neither
    // cleared nor partly filled.
    QStringList keywords{QStringLiteral("kept")};
    EXPECT_FALSE(driver.GetKeywords(keywords));
    EXPECT_EQ(keywords, QStringList{QStringLiteral("kept")});
    EXPECT_FALSE(driver.GetFunctionNames(keywords));
    EXPECT_EQ(keywords, QStringList{QStringLiteral("kept")});
}

TEST(TSQLite3Driver, MissingFilesAndEmptyNamesAreNotLoaded)
{
    TSQLite3Driver driver;
    EXPECT_FALSE(driver.sqlite3drv_load_library(QStringLiteral("/nonexistent/libsqlite3.so")));
    EXPECT_FALSE(driver.sqlite3drv_load_library(QString()));
    ExpectUnloaded(driver);
    // Failed loads do not count, and there was no library to unload, so the generation never
    // moved.
    EXPECT_EQ(driver.LoadGeneration(), 0u);
}

TEST(TSQLite3Driver, AnotherSpellingOfTheNameIsAnotherFile)
{
    // File names are case-sensitive: the upper-case copy is a library of its own and
    // is loaded; a spelling that names no file unloads and fails.
    TempFolder folder;
    const QString lower = folder.FilePath(QStringLiteral("libsqlite3-solo.so"));
    const QString upper = folder.FilePath(QStringLiteral("LIBSQLITE3-SOLO.so"));
    // Real copies are needed: the system's loader treats two links to one file as the same module,
    // whereas each copy is a module of its own.
    ASSERT_TRUE(QFile::copy(Path(TestPaths::BundledSQLite()), lower));
    ASSERT_TRUE(QFile::copy(Path(TestPaths::BundledSQLite()), upper));
    TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(lower));
    ASSERT_TRUE(driver.sqlite3drv_load_library(upper));
    EXPECT_EQ(driver.DLLFileName(), upper);
    // Loading the first copy gives 1, unloading it for the second gives 2 and loading the second
    // gives 3.
    EXPECT_EQ(driver.LoadGeneration(), 3u);
    EXPECT_FALSE(driver.sqlite3drv_load_library(folder.FilePath(QStringLiteral("LibSqlite3-Solo.so"))));
    ExpectUnloaded(driver);
}

TEST(TSQLite3Driver, BundledLibraryExportsEveryEntryPoint)
{
    const QStringList names = TSQLite3Driver::EntryPointNames();
    EXPECT_EQ(names.size(), 149);
    EXPECT_EQ(TSQLite3Driver::EntryPointCount, 149);
    // The remaining 149 - 105 = 44 entry points are optional: a library without them still loads,
    // and their pointers stay null.
    EXPECT_EQ(TSQLite3Driver::RequiredEntryPointNames().size(), 105);

    QProcess nm;
    nm.start(QStringLiteral("nm"),
             {QStringLiteral("-D"), QStringLiteral("--defined-only"), Path(TestPaths::BundledSQLite())});
    ASSERT_TRUE(nm.waitForFinished(60000));
    ASSERT_EQ(nm.exitCode(), 0);
    QSet<QString> exported;
    for (const QString &line : QString::fromLatin1(nm.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // nm prints an address, a type letter and a name for a defined symbol; T marks a global
        // function in the code section. Lines of another shape, such as the empty last one, are
        // dropped.
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() == 3 && fields[1] == QLatin1String("T")) {
            exported.insert(fields[2]);
        }
    }
    for (const QString &name : names) {
        EXPECT_TRUE(exported.contains(name)) << name.toStdString();
    }
}

// --- the driver list --------------------------------------------------------------

namespace {

// The subclass adds no behaviour. Its distinct dynamic type lets the test see which factory the
// list called.
class TMarkedDriver : public TSQLite3Driver {
public:
    static std::unique_ptr<TSQLite3Driver> Create() { return std::make_unique<TMarkedDriver>(); }
};

} // namespace

TEST(TSQLite3DriverList, CreatesItsDriverOfTheChosenClassOnce)
{
    TSQLite3DriverList list;
    // ExistingDriver only looks, whereas SQLite3Driver creates the driver on first use, so the
    // class has to be chosen before that first call.
    EXPECT_EQ(list.ExistingDriver(), nullptr);
    EXPECT_EQ(list.DriverClass(), &TSQLite3Driver::Create);
    list.SetDriverClass(&TMarkedDriver::Create);
    TSQLite3Driver *driver = list.SQLite3Driver();
    EXPECT_NE(dynamic_cast<TMarkedDriver *>(driver), nullptr);
    EXPECT_EQ(list.SQLite3Driver(), driver);
    EXPECT_FALSE(driver->DriverLoaded());

    try {
        // What blocks the change is that the driver exists: it was never given a library, and the
        // list refuses all the same.
        list.SetDriverClass(&TSQLite3Driver::Create);
        ADD_FAILURE() << "the class changed after the driver was created";
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot change driver class: at least one driver is already loaded"));
    }
    EXPECT_EQ(list.DriverClass(), &TMarkedDriver::Create);
}

TEST(TSQLite3DriverList, MasksFloatingPointExceptions)
{
    feenableexcept(FE_DIVBYZERO | FE_INVALID);
    // An earlier test may have created the list already. It is freed so that the next call builds
    // it anew, since the masking happens during creation.
    FreeSQLite3DriverList();
    SQLite3DriverList();
    EXPECT_EQ(fegetexcept(), 0);
}

// --- library listing --------------------------------------------------------------

TEST(FindSQLiteLibraries, ListsLoadableLibrariesWhoseNamesPass)
{
    TempFolder folder;
    const QString bundled = Path(TestPaths::BundledSQLite());
    const QString link = folder.FilePath(QStringLiteral("libsqlite3-solo.so"));
    const QString copy = folder.FilePath(QStringLiteral("libsqlite3.so.3.53"));
    ASSERT_TRUE(QFile::link(bundled, link));
    ASSERT_TRUE(QFile::copy(bundled, copy));
    // Names that fail the filter, even of usable libraries, are never opened.
    for (const char *name : {"libSQLite3.so", "libsqlite3.so.bak", "libsqlite3.so.0a", "sqlite.txt", "other.so"}) {
        ASSERT_TRUE(QFile::copy(SQLiteTestPaths::StubComplete(), folder.FilePath(QString::fromLatin1(name))));
    }
    // A name that passes, of a file that is no SQLite library, is left out.
    ASSERT_TRUE(QFile::copy(SQLiteTestPaths::StubLacking(), folder.FilePath(QStringLiteral("libsqlite-broken.so"))));
    folder.WriteFile(QStringLiteral("sqlite-empty.so"), QByteArray());

    QStringList names;
    // The stale entry must be gone afterwards: the listing replaces the contents of the caller's
    // lists and does not append to them.
    QStringList descriptions{QStringLiteral("stale")};
    FindSQLiteLibraries(folder.Path(), names, &descriptions);
    ASSERT_EQ(names.size(), 3) << names.join(QLatin1Char(',')).toStdString();
    ASSERT_EQ(descriptions.size(), 3);
    // The order of the files within the folder is left open, so they are compared as a set. Only
    // the system library's bare name, which the loader resolves by itself, has a fixed place at
    // the end.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end() - 1), (QSet<QString>{link, copy}));
    EXPECT_EQ(names.last(), QStringLiteral("libsqlite3.so.0"));
    // Names and descriptions run in parallel: the entry at an index of one list describes the
    // entry at the same index of the other.
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString expected =
            names[i] == copy   ? QStringLiteral("libsqlite3.so.3.53 3.53.2 [FTS3 FTS4 FTS5 RTREE ICU ENC2]")
            : names[i] == link ? QStringLiteral("libsqlite3-solo.so 3.53.2 [FTS3 FTS4 FTS5 RTREE ICU ENC2]")
                               : QStringLiteral("libsqlite3.so.0 3.40.1 [FTS3 FTS4 FTS5 RTREE]");
        EXPECT_EQ(descriptions[i], expected);
    }
}

// Start-up: the first candidate that loads is loaded once and stays; a name that
// fails the filter is never opened, a candidate that is no SQLite library is passed.
TEST(FindSQLiteLibraries, StartUpLoadsTheFirstUsableCandidateOnce)
{
    TempFolder folder;
    const QString library = folder.FilePath(QStringLiteral("libsqlite3-solo.so"));
    ASSERT_TRUE(QFile::copy(Path(TestPaths::BundledSQLite()), library));
    ASSERT_TRUE(QFile::copy(SQLiteTestPaths::StubComplete(), folder.FilePath(QStringLiteral("other.so"))));
    ASSERT_TRUE(QFile::copy(SQLiteTestPaths::StubLacking(), folder.FilePath(QStringLiteral("libsqlite-broken.so"))));
    // Candidates are chosen by name alone. The broken library is therefore still among them, and
    // only an attempt to load it rules it out.
    const QStringList candidates = SQLiteDrivers::SQLiteLibraryCandidates(folder.Path());
    EXPECT_EQ(candidates.last(), QStringLiteral("libsqlite3.so.0"));
    EXPECT_EQ(QSet<QString>(candidates.begin(), candidates.end()),
              (QSet<QString>{library, folder.FilePath(QStringLiteral("libsqlite-broken.so")),
                             QStringLiteral("libsqlite3.so.0")}));

    TSQLite3Driver driver;
    // The counter is shared by all drivers of the process, so only its difference means anything.
    // One more load shows that the library was not opened once to probe it and again to keep it.
    const std::uint64_t loads = TSQLite3Driver::LibraryLoadCount();
    ASSERT_TRUE(SQLiteDrivers::LoadFirstSQLiteLibrary(driver, folder.Path()));
    EXPECT_EQ(driver.DLLFileName(), library);
    EXPECT_EQ(TSQLite3Driver::LibraryLoadCount(), loads + 1);
    EXPECT_EQ(driver.GetDescription(), QStringLiteral("libsqlite3-solo.so 3.53.2 [FTS3 FTS4 FTS5 RTREE ICU ENC2]"));
}

TEST(FindSQLiteLibraries, ListsTheLoadedLibraryUnderItsOwnName)
{
    TempFolder folder;
    ASSERT_TRUE(QFile::copy(Path(TestPaths::BundledSQLite()), folder.FilePath(QStringLiteral("libsqlite3-solo.so"))));
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    // The extra "/./" spells the same file differently from the path the folder listing would
    // build, so the loaded library can be recognised only by the file and not by comparing text.
    const QString loadedName = folder.Path() + QStringLiteral("/./libsqlite3-solo.so");
    ASSERT_TRUE(driver.sqlite3drv_load_library(loadedName));
    const uint32_t generation = driver.LoadGeneration();

    QStringList names;
    FindSQLiteLibraries(folder.Path(), names, nullptr);
    EXPECT_EQ(names, (QStringList{loadedName, QStringLiteral("libsqlite3.so.0")}));
    // The listing probes libraries while the process driver has one loaded; an unchanged
    // generation proves that this driver was neither unloaded nor reloaded for it.
    EXPECT_EQ(driver.LoadGeneration(), generation);
    EXPECT_EQ(driver.DLLFileName(), loadedName);
    // The process-wide driver outlives this test, so it must let go of a library whose file lies
    // in the temporary folder.
    driver.sqlite3drv_unload_library();
}
