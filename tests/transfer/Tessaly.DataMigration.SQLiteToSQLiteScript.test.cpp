// SPDX-License-Identifier: GPL-3.0-or-later
// SQL script export from a real database file, once per library: the script
// read back by the sqlite3 shell gives the source again, an unfinished export
// never commits and never replaces the file, write errors are reported.
#include "transfer/Tessaly.DataMigration.SQLiteScriptToSQLite.h"
#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteScript.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/SchemaTestSetup.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "support/SQLiteLibraryTest.h"
#include "support/SmallFileSystem.h"
#include "support/TempFolder.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.System.Exceptions.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

namespace {

// The fixture gives each test its own source database in a temporary folder and a metadata model
// on it. A test fills the source through Source(), exports it with a service from Service(), and
// compares databases through Contents(), which turns the rows into one text that can be checked
// for equality.
class TSQLiteToSQLiteScriptTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        PrepareSchemaTests();
        FSource.SetFileName(FFolder.FilePath(QStringLiteral("source.db")));
        FSource.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        FModel.SetDatabase(&FSource);
    }

    // The model is refreshed after the script has run, so that a service made afterwards works
    // from the schema the script left behind.
    void Source(const QString &AScript)
    {
        FSource.Execute(AScript);
        FModel.Refresh();
    }

    // The global options are initialised first and then changed, and the detail options come last,
    // once the service has its metadata. The encoding and the model are passed as raw pointers to
    // fixture members. The fixture keeps ownership of them, so a service is meant to live no
    // longer than the test body that asked for it.
    std::unique_ptr<TSQLiteToSQLiteScript> Service()
    {
        auto service = std::make_unique<TSQLiteToSQLiteScript>();
        service->InitGlobalOptions();
        service->Options().SetIncludeDBProperties(false);
        service->Options().SetIncludeComments(true);
        service->Options().SetEncoding(FEncoding.get());
        service->SetSourceMetadata(&FModel);
        service->InitDetailOptions();
        return service;
    }

    // The rows of every table and view of ADatabase as quote() gives them, row ids included.
    static QString Contents(TDLSQLiteDatabase &ADatabase)
    {
        QStringList names;
        // The shadow tables of docs are left out, while docs itself is still read, since the
        // pattern asks for more characters than its name has. sqlite_sequence stays in, so the
        // counter of an autoincrement table is compared too: auto must still stand at 3 although
        // its row 3 was deleted.
        ADatabase.QueryValueList(
            QStringLiteral("select name from sqlite_master where type in ('table', 'view') and "
                           "name not like 'sqlite_stat%' and name not like 'docs_%' order by name"),
            names);
        QStringList lines;
        for (const QString &name : names) {
            // The name goes into the queries below as an SQL string, so its single quotes are
            // doubled. Names here hold semicolons, brackets and line breaks, which need no change
            // inside such a string.
            const QString literal = QLatin1Char('\'') + QString(name).replace(u'\'', QLatin1String("''")) + u'\'';
            QStringList columns;
            // This query returns expressions, not values: a column a comes back as quote("a"),
            // ready for the select list. A hidden value of 1 marks the hidden columns of virtual
            // tables, which are left out. Generated columns carry 2 or 3 and stay in, so the row
            // of gen reads 4|10|20|11.
            ADatabase.QueryValueList(QStringLiteral("select 'quote(\"' || replace(name, '\"', '\"\"') || '\")' from "
                                                    "pragma_table_xinfo(%1) where hidden <> 1 order by cid")
                                         .arg(literal),
                                     columns);
            // Views and WITHOUT ROWID tables have no row id to compare, so the count is 0 for them
            // and only their columns are read.
            const bool rowID = ADatabase.QuerySingleValue(QStringLiteral("select count(*) from sqlite_master where "
                                                                         "name = %1 and type = 'table' and sql not "
                                                                         "like '%without rowid%'")
                                                              .arg(literal)) == QLatin1String("1");
            if (rowID) {
                columns.prepend(QStringLiteral("quote(rowid)"));
            }
            QStringList rows;
            // A table that cannot be read still yields a line, made from the first line of the
            // error. Two databases therefore compare equal only if both refuse the read with the
            // same words.
            try {
                // Each row becomes one string, which works with nulls because quote() turns them
                // into the word NULL, where a bare null would make the whole concatenation null.
                // Sorting by that string makes the result independent of the order in which rows
                // are stored. The two-argument arg() fills both places in one pass, so a percent
                // sign in a column name is not taken for a placeholder.
                ADatabase.QueryValueList(QStringLiteral("select %1 from \"%2\" order by 1")
                                             .arg(columns.join(QStringLiteral(" || '|' || ")),
                                                  QString(name).replace(u'"', QLatin1String("\"\""))),
                                         rows);
            } catch (const ESQLiteException &error) {
                // A contentless FTS4 table cannot be read whole: its shadow tables and queries tell.
                rows = QStringList({QStringLiteral("(not readable: %1)").arg(error.Message().section(u'\n', 0, 0))});
            }
            lines << name + QStringLiteral(": ") + rows.join(QStringLiteral("; "));
        }
        return lines.join(u'\n');
    }

    // Members are destroyed in reverse order, so the model goes before the database it points to,
    // and the database goes before the folder that holds its file. Keep this order when adding
    // members.
    TempFolder FFolder;
    TDLSQLiteDatabase FSource;
    TDLSQLiteMetadata FModel;
    std::unique_ptr<TEncoding> FEncoding = TEncoding::UTF8();
};

} // namespace

// Two independent readers judge the same exported file: the sqlite3 shell and the project's own
// script runner. Both results must match the source in rows, row ids and full-text answers. Only
// then is the text of the script checked for particular lines.
TEST_P(TSQLiteToSQLiteScriptTest, AScriptReadByTheShellGivesTheSourceBack)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        GTEST_SKIP() << "no sqlite3 shell";
    }
    // Foreign keys go off first because p and c refer to each other: row 1 of p names row 2 of c
    // before that row exists. The table names carry SQL that would empty or drop victim if a name
    // ended early, and victim's single row would then be missing. In ctl, row 10 uses each control
    // character from 1 to 31 and 127, so none of these is free there to take the place of a CR.
    // The trigger comes last, so filling every adds nothing to victim.
    Source(QStringLiteral(
        "PRAGMA foreign_keys = OFF;"
        "create table victim(x); insert into victim values(1);"
        "create table \"[a]; DELETE FROM victim; SELECT 1 AS [b]\"(v); insert into \"[a]; DELETE FROM victim; "
        "SELECT 1 AS [b]\" values('kept');"
        "create table \"ends */ here\nDROP TABLE victim; --\"(x); insert into \"ends */ here\nDROP TABLE victim; "
        "--\" values(1);"
        "create table every(i integer, r real, t text, b blob, n, a any);"
        "insert into every(rowid, i, r, t, b, n, a) values(3, 9223372036854775807, -0.0, 'a' || char(0) || 'b', x'', "
        "  null, 1e308), (7, -9223372036854775808, 0.1, cast(x'ff80c3' as text), x'00ff', 'it''s', x'01'), "
        "  (1000, '12', '1.5', 5, 'blob?', 2.0, ''), (1001, null, null, null, null, 1e999, -1e999);"
        "create table wr(k text primary key, v) without rowid; insert into wr values('b', 2), ('a', 1);"
        "create table gen(a int, b as (a * 2) stored, c as (a + 1)); insert into gen(rowid, a) values(4, 10);"
        // Text the shell's line reader would change: the CR of a CR LF goes.
        "create table ctl(t text);"
        "insert into ctl(rowid, t) values(1, 'a' || char(13, 10) || 'b'), (2, 'lone' || char(13) || 'cr'),"
        "  (3, char(13)), (4, char(13, 10)), (5, char(10, 13)), (6, 'end' || char(13)),"
        "  (7, 'it''s' || char(13, 10) || '''q'), (8, replace(hex(zeroblob(2000)), '00', 'x' || char(13, 10))),"
        "  (9, char(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,"
        "    28, 29, 30, 31, 127)),"
        "  (10, char(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,"
        "    27, 28, 29, 30, 31, 127) || char(13, 10)),"
        "  (11, '.quit' || char(13, 10) || '.quit' || char(10) || ';' || char(13) || '-- x');"
        // The row id is named once: by its alias, or as rowid where the key is no alias.
        "create table k(id integer primary key, v); insert into k values(3, 'three'), (-9, 'minus nine');"
        "create table kd(id integer primary key desc, v); insert into kd(rowid, id, v) values(10, 1, 'a'), (20, 2, "
        "  'b');"
        "create table auto(id integer primary key autoincrement, v);"
        "insert into auto(v) values('one'), ('two'), ('three'); delete from auto where id = 3;"
        "create virtual table docs using fts5(body);"
        "insert into docs(rowid, body) values(5, 'hello world'), (10, 'more text');"
        // Contentless: written as a shell dump writes it, the index by its shadow rows.
        "create virtual table cl5 using fts5(a, content='');"
        "insert into cl5(rowid, a) values(5, 'contentless words'), (6, 'more');"
        "create virtual table cl4 using fts4(content='', a); insert into cl4(docid, a) values(3, 'four words');"
        // Its rows derive from cl5's index: created, and no INSERT into it.
        "create virtual table vocab using fts5vocab(cl5, row);"
        "create table p(id integer primary key, c_id references c(id));"
        "create table c(id integer primary key, p_id references p(id));"
        "insert into p values(1, 2); insert into c values(2, 1);"
        "create view v1 as select i, t from every -- a trailing comment\n;"
        "create trigger every_ins after insert on every begin insert into victim values(new.i); end;"));
    const QString fileName = FFolder.FilePath(QStringLiteral("out.sql"));
    auto service = Service();
    ASSERT_TRUE(service->ExportToFile(fileName));

    const QString copy = FFolder.FilePath(QStringLiteral("copy.db"));
    QProcess process;
    // With -bail the shell stops at the first failing statement and returns a nonzero exit code.
    // Without it the shell would go on to later statements, and the exit code checked below would
    // say less.
    process.start(shell, {QStringLiteral("-bail"), copy, QStringLiteral(".read '%1'").arg(fileName)});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    TDLSQLiteDatabase read;
    read.SetFileName(copy);
    read.Open();
    // This also covers the order of the script. Had every_ins existed before the four rows of
    // every were inserted, victim would hold four more rows in the copy than in the source.
    EXPECT_EQ(Contents(read).toStdString(), Contents(FSource).toStdString());
    // Contentless tables do not give their text back, so their indexes are queried instead. The
    // first search must find rows 5 and 6 of cl5, the second row 3 of cl4, and the third lists the
    // terms that vocab derives from cl5.
    const char *const searches[] = {
        "select group_concat(rowid) from cl5 where cl5 match 'words OR more'",
        "select docid from cl4 where cl4 match 'four'",
        "select group_concat(term) from vocab",
    };
    // (A library that checks FTS4 indexes cannot check a contentless one's: it says so of the source too.)
    EXPECT_EQ(read.QuerySingleValue(QStringLiteral("PRAGMA integrity_check")),
              FSource.QuerySingleValue(QStringLiteral("PRAGMA integrity_check")));
    // Agreement with the source alone would also hold if both had the same damage, so this counts
    // every reported line other than ok, leaving aside only what is said about cl4.
    EXPECT_EQ(read.QuerySingleValue(QStringLiteral("select count(*) from pragma_integrity_check where integrity_check "
                                                   "<> 'ok' and integrity_check not like '%FTS4 table main.cl4:%'")),
              QStringLiteral("0"));
    // Contents() reads tables and views only, so the trigger has to be counted separately.
    EXPECT_EQ(read.QuerySingleValue(QStringLiteral("select count(*) from sqlite_master where type = 'trigger'")),
              QStringLiteral("1"));
    // The script runner, in its own savepoint, gives the same database.
    TDLSQLiteDatabase run;
    run.SetFileName(FFolder.FilePath(QStringLiteral("run.db")));
    run.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    QFile input(fileName);
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    TSQLiteScriptToSQLite runner;
    runner.InitGlobalOptions();
    runner.SetSourceStream(&input);
    runner.SetDestDatabase(&run);
    ASSERT_NO_THROW(runner.Execute());
    EXPECT_EQ(Contents(run).toStdString(), Contents(FSource).toStdString());
    for (const char *search : searches) {
        SCOPED_TRACE(search);
        const QString expected = FSource.QuerySingleValue(QString::fromLatin1(search));
        // An empty answer from the source would make the two comparisons below pass without
        // proving anything, so each search must find something first.
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(read.QuerySingleValue(QString::fromLatin1(search)), expected);
        EXPECT_EQ(run.QuerySingleValue(QString::fromLatin1(search)), expected);
    }
    // In FTS5, an insert into the column named after the table is a command and adds no row. This
    // one checks the index and raises an error if it is corrupt, so the absence of an exception is
    // the result wanted.
    EXPECT_NO_THROW(run.Execute(QStringLiteral("insert into cl5(cl5) values('integrity-check')")));
    EXPECT_NO_THROW(read.Execute(QStringLiteral("insert into cl5(cl5) values('integrity-check')")));

    QFile script(fileName);
    // The file is opened without text translation, so the checks below see its bytes as written,
    // with the UTF-8 byte order mark at the start and CR LF at the line ends.
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QByteArray text = script.readAll();
    EXPECT_TRUE(text.startsWith("\xEF\xBB\xBF/* Disable foreign keys */\r\nPRAGMA"));
    EXPECT_TRUE(text.contains("INSERT INTO [k]([id], [v]) VALUES(3, 'three');\r\n")) << text.toStdString();
    // The key of kd is declared desc, which makes it an ordinary column and no alias of the row
    // id. Both must be written: the row id 10 and the id 1 are different values.
    EXPECT_TRUE(text.contains("INSERT INTO [kd]([rowid], [id], [v]) VALUES(10, 1, 'a');\r\n"));
    // The CR in row 1 is written as char(1), which the shell leaves alone, and replace() turns it
    // back when the statement runs: a, 1, LF, b becomes a, CR, LF, b.
    EXPECT_TRUE(text.contains("INSERT INTO [ctl]([rowid], [t]) VALUES(1, replace('a\x01\nb',char(1),char(13)));"));
    EXPECT_FALSE(text.contains("INSERT INTO [vocab]"));
    EXPECT_FALSE(text.contains("INSERT INTO [cl5]("));
    // The odd name's comment closes nowhere early and breaks no line.
    EXPECT_TRUE(text.contains("/* Table structure [ends * / here DROP TABLE victim; --] */\r\n"));
}

// CR LF inside a string literal can be rewritten as an expression, so the default, the check, the
// trigger and the view vcr must survive. Where it sits in a name, or in text whose exact wording
// matters, the object is left out and reported. That gives four objects carried and five named.
TEST_P(TSQLiteToSQLiteScriptTest, CarriageReturnsInSchemaTextReadBackOrTheObjectIsNamed)
{
    // Regression: the schema's text was written with its raw CR LF, whose CR
    // the shell drops: views gave, defaults and triggers wrote other text.
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        GTEST_SKIP() << "no sqlite3 shell";
    }
    Source(QStringLiteral("create table t(id integer primary key, d default 'd\r\ne', c check (c <> 'x\r\ny'));"
                          "create table log(v);"
                          "create trigger tcr after insert on t begin insert into log values('t\r\nu'); end;"
                          "create view vcr as select 'p\r\nq' as b, 'plain' as c;"
                          // Names have no such form: these are named as not carried, and the rest goes on.
                          "create table \"cr\r\nname\"(a); insert into \"cr\r\nname\" values(1);"
                          "create index \"i\r\nx\" on t(d);"
                          "create view valias as select 1 as 'a\r\nb';"
                          // A column named by its expression's text; an index whose expression, rewritten,
                          // would serve no query of the old text.
                          "create view vnoalias as select 'n\r\no';"
                          "create index iexpr on t(d || 'i\r\nj');"));
    const QString fileName = FFolder.FilePath(QStringLiteral("cr.sql"));
    auto service = Service();
    QStringList log;
    service->OnLog = [&](TDataMigrationService *, const QString &AText) { log << AText; };
    ASSERT_TRUE(service->ExportToFile(fileName));
    QStringList named = service->NotCarriedNames();
    // Sorting frees the check from the order in which objects are reported. The name with the CR
    // sorts before iexpr, because CR is lower than any letter.
    named.sort();
    EXPECT_EQ(named, QStringList({QStringLiteral("cr\r\nname"), QStringLiteral("i\r\nx"), QStringLiteral("iexpr"),
                                  QStringLiteral("valias"), QStringLiteral("vnoalias")}));
    // The filter is case-sensitive, so the closing summary with its lower-case "not carried" is
    // not counted here. Five objects give five lines, and the summary is checked on its own below.
    EXPECT_EQ(log.filter(QStringLiteral("Not carried: ")).size(), 5) << log.join(u'\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("5 object(s) not carried: ")).size(), 1) << log.join(u'\n').toStdString();

    const QString copy = FFolder.FilePath(QStringLiteral("cr.db"));
    QProcess process;
    process.start(shell, {QStringLiteral("-bail"), copy, QStringLiteral(".read '%1'").arg(fileName)});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    TDLSQLiteDatabase read;
    read.SetFileName(copy);
    read.Open();
    TDLSQLiteDatabase run;
    run.SetFileName(FFolder.FilePath(QStringLiteral("crrun.db")));
    run.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    QFile input(fileName);
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    TSQLiteScriptToSQLite runner;
    runner.InitGlobalOptions();
    runner.SetSourceStream(&input);
    runner.SetDestDatabase(&run);
    ASSERT_NO_THROW(runner.Execute());
    // The source goes through the same checks as the two copies, which proves that the expected
    // answers are those of the original schema. The inserts change the source, which does no harm
    // because the export is already finished.
    for (TDLSQLiteDatabase *database : {&FSource, &read, &run}) {
        SCOPED_TRACE(database->FileName().toStdString());
        // One insert tests two things: d is not given and takes its default, and the trigger
        // writes its text to log. The missing c is null, which a CHECK constraint lets pass.
        database->Execute(QStringLiteral("insert into t(id) values(1)"));
        // The answers are compared in hex so that a lost CR shows. The view must give 700D0A71,
        // that is p, CR, LF, q; without the CR it would be 700A71.
        const struct {
            const char *Query;
            const char *Answer;
        } checks[] = {
            {"select hex(b) || ' ' || c from vcr", "700D0A71 plain"},
            {"select hex(d) from t where id = 1", "640D0A65"},
            {"select hex(v) from log", "740D0A75"},
            {"select count(*) from sqlite_master where name in ('t', 'log', 'tcr', 'vcr')", "4"},
        };
        for (const auto &check : checks) {
            SCOPED_TRACE(check.Query);
            EXPECT_EQ(database->QuerySingleValue(QString::fromLatin1(check.Query)), QLatin1String(check.Answer));
        }
        // The check refuses the text with its CR and takes the one without.
        EXPECT_THROW(database->Execute(QStringLiteral("insert into t(id, c) values(2, 'x' || char(13, 10) || 'y')")),
                     ESQLiteException);
        // If a copy had lost the CR in its check, both results would be reversed: the insert above
        // would be accepted and this one refused.
        EXPECT_NO_THROW(database->Execute(QStringLiteral("insert into t(id, c) values(3, 'x' || char(10) || 'y')")));
    }
    // Only the copies are listed here, as the source also holds the five objects that were not
    // carried. The list shows that none of them reached a copy under another name.
    for (TDLSQLiteDatabase *database : {&read, &run}) {
        EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select group_concat(name) from (select name from "
                                                            "sqlite_master order by name)")),
                  QStringLiteral("log,t,tcr,vcr"));
    }
}

// The export is aborted partway through table b, once into a stream and once onto an existing
// file. The stream must end in a rollback, and the file must keep its old content.
TEST_P(TSQLiteToSQLiteScriptTest, AnUnfinishedExportNeverCommitsNorReplacesTheFile)
{
    // Table a has a single row, so the abort limit of 100 records cannot be reached there. Table b
    // has 300, so the limit falls in the middle of its rows.
    Source(QStringLiteral("create table a(x); insert into a values(1);"
                          "create table b(x); with recursive n(i) as (select 1 union all select i + 1 from n where "
                          "i < 300) insert into b select i from n;"));
    const QString fileName = FFolder.WriteFile(QStringLiteral("old.sql"), QByteArray("old script"));
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile);
        auto service = Service();
        std::int64_t seen = 0;
        service->OnTableProgress = [&](TDataMigrationService *, const QString &, std::int64_t ARecords, std::int64_t) {
            seen = ARecords;
        };
        // An abort that is already set is kept; this handler only adds its own once a progress
        // report has reached 100 records.
        service->OnCheckAbort = [&](TDataMigrationService *, bool &AAborted) { AAborted = AAborted || seen >= 100; };
        bool completed = false;
        // The completion event is expected for an aborted export as well, so it does not tell a
        // caller that the script is whole. ExportToFile() returning false does.
        service->OnTransferComplete = [&](TDataMigrationService *) { completed = true; };
        if (toFile) {
            EXPECT_FALSE(service->ExportToFile(fileName));
            QFile file(fileName);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("old script"));
        } else {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            service->SetDestStream(&buffer);
            service->Execute();
            const QByteArray text = buffer.data();
            EXPECT_FALSE(text.contains("COMMIT")) << text.toStdString();
            EXPECT_TRUE(text.endsWith("\r\nROLLBACK;\r\n-- This script is incomplete: the export did not finish.\r\n"
                                      "\r\n/* Enable foreign keys */\r\nPRAGMA foreign_keys = on;\r\n") ||
                        text.endsWith("\r\nROLLBACK;\r\n-- This script is incomplete: the export did not finish.\r\n"
                                      "\r\n/* Enable foreign keys */\r\nPRAGMA foreign_keys = ON;\r\n"))
                << text.right(200).toStdString();
        }
        EXPECT_TRUE(completed);
    }
}

// Three failures are provoked: a device that refuses writes, a target folder that does not exist,
// and a file system that fills up during the export. The first must throw; the other two hide
// exceptions and must return false, with the reason passed to OnTransferError.
TEST_P(TSQLiteToSQLiteScriptTest, WriteErrorsAreReported)
{
    if (!QFile::exists(QStringLiteral("/dev/full"))) {
        GTEST_SKIP() << "no /dev/full";
    }
    Source(QStringLiteral("create table a(x); insert into a values(1);"));
    QFile full(QStringLiteral("/dev/full"));
    // /dev/full fails each write with "no space left". Without Unbuffered, QFile could hold the
    // small script in its buffer and the error would show up only at a later flush.
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    auto service = Service();
    service->SetDestStream(&full);
    QString error;
    service->OnTransferError = [&](TDataMigrationService *, const QString &AError) { error = AError; };
    EXPECT_THROW(service->Execute(), EInOutError);
    EXPECT_TRUE(error.startsWith(QStringLiteral("The script could not be written"))) << error.toStdString();

    // A file that cannot be made is reported, and no file appears.
    const QString missing = FFolder.FilePath(QStringLiteral("no/such/folder/out.sql"));
    auto second = Service();
    second->Options().SetHideExceptions(true);
    QString secondError;
    second->OnTransferError = [&](TDataMigrationService *, const QString &AError) { secondError = AError; };
    EXPECT_FALSE(second->ExportToFile(missing));
    EXPECT_TRUE(secondError.startsWith(QStringLiteral("Cannot create file"))) << secondError.toStdString();

    // Regression: a disk that filled during the export was reported as
    // "Unknown error". The file already there is kept as it was.
    const QString smallFolder = FFolder.FilePath(QStringLiteral("small"));
    // If the small file system cannot be mounted, only this last part is left out and the checks
    // above still count.
    const TSmallFileSystem small(smallFolder, 64 * 1024);
    if (small.Mounted()) {
        // The table holds 300 rows of 1000 random bytes, 300000 bytes in all, against 65536 on the
        // small file system, so the export must run out of space. The source database lies outside
        // that file system and can grow freely.
        FSource.Execute(QStringLiteral("create table big(x); insert into big with recursive n(i) as (select 1 union "
                                       "all select i + 1 from n where i < 300) select randomblob(1000) from n;"));
        const QString target = smallFolder + QStringLiteral("/old.sql");
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old script");
        // Closing writes the old content to disk before the export starts and lets the same object
        // be opened again for reading afterwards.
        old.close();
        auto third = Service();
        third->Options().SetHideExceptions(true);
        QString thirdError;
        third->OnTransferError = [&](TDataMigrationService *, const QString &AError) { thirdError = AError; };
        EXPECT_FALSE(third->ExportToFile(target));
        // The expected words come from strerror() at run time, since the system's message depends
        // on platform and locale.
        EXPECT_TRUE(thirdError.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << thirdError.toStdString();
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("old script"));
        // The folder must list old.sql and nothing else, so a partly written file left beside it
        // would fail the test.
        EXPECT_EQ(QDir(smallFolder).entryList(QDir::Files), QStringList({QStringLiteral("old.sql")}));
    }
}

// Terminated() and CommentSafe() are static and need no database, so plain strings are enough to
// test them.
TEST_P(TSQLiteToSQLiteScriptTest, EndsEveryStatementWhereTheReaderSeesItsEnd)
{
    // A semicolon that is already there is not doubled. A "--" inside a string literal is no
    // comment, so the semicolon stays on the same line. The one inside a trigger body does not end
    // the statement, so another follows the final end.
    const struct {
        const char *SQL;
        const char *Written;
    } cases[] = {
        {"create table t(a)", "create table t(a);"},
        {"create table t(a);", "create table t(a);"},
        // A ";" after a trailing line comment would be part of the comment.
        {"create view v as select 1 -- the end", "create view v as select 1 -- the end\r\n;"},
        {"create view v as select '--' as x", "create view v as select '--' as x;"},
        {"create trigger r after insert on t begin select 1; end", "create trigger r after insert on t begin select "
                                                                   "1; end;"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.SQL);
        EXPECT_EQ(TSQLiteToSQLiteScript::Terminated(QString::fromUtf8(item.SQL)).toStdString(), item.Written);
    }
    // A space splits the comment end mark, and a line break becomes one space whether it is CR LF
    // or a lone LF, so the text stays on one line inside a block comment.
    EXPECT_EQ(TSQLiteToSQLiteScript::CommentSafe(QStringLiteral("a*/b\r\nc\nd")).toStdString(), "a* /b c d");
}

// Parameterised tests run only when instantiated, so this line is what makes the tests above run
// for the libraries.
INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLiteToSQLiteScriptTest);
