// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL script runner on real database files, once per library: a shell
// dump runs as the shell's own .read runs it, every block boundary of a
// tricky script gives the same database, failures and aborts keep or undo
// what they should.
#include "transfer/Tessaly.DataMigration.SQLiteScriptToSQLite.h"

#include "schema/SchemaTestSetup.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"
#include "system/Korrin.System.Encoding.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Runs SQL scripts held in memory into fresh database files and compares what each file holds
// afterwards. NewDatabase makes the file, Run sends the script through a TSQLiteScriptToSQLite and
// turns a thrown error into text, and Contents flattens a database into one string, so two
// databases match when their strings do. Run appends to FProgress and FLog and can only set
// FCompleted to true, so a test that calls it in a loop has to reset the ones it checks before
// each call.
class TSQLiteScriptToSQLiteTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        PrepareSchemaTests();
    }

    std::unique_ptr<TDLSQLiteDatabase> NewDatabase()
    {
        auto database = std::make_unique<TDLSQLiteDatabase>();
        // The counter goes up before it is used, so the first file is db1.db and the next db2.db.
        // Tests open several databases side by side in one folder, for instance a reference and a
        // destination, and a fixed name would make them share a file.
        database->SetFileName(FFolder.FilePath(QStringLiteral("db%1.db").arg(++FCount)));
        database->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        return database;
    }

    // Runs AScript into ADatabase; the error's text, empty on success.
    QString Run(TDLSQLiteDatabase &ADatabase, const QByteArray &AScript, const TEncoding *AEncoding = nullptr,
                qsizetype ABlockSize = 0, bool AUseTransaction = true)
    {
        // The runner gets the address of this buffer. It is declared before the runner and so
        // destroyed after it, which keeps the pointer valid for the runner's whole life.
        QBuffer buffer;
        buffer.setData(AScript);
        buffer.open(QIODevice::ReadOnly);
        TSQLiteScriptToSQLite runner;
        runner.InitGlobalOptions();
        runner.Options().SetUseTransaction(AUseTransaction);
        runner.Options().SetEncoding(AEncoding);
        runner.SetSourceStream(&buffer);
        runner.SetDestDatabase(&ADatabase);
        // Zero leaves the runner's own reading mode alone. A positive size also turns on reading
        // in blocks, because the scripts here are short. The two modes count progress differently:
        // a whole script reports statements, such as "2/3", while the block test further down ends
        // at "1000/1000".
        if (ABlockSize > 0) {
            runner.SetBlockSize(ABlockSize);
            runner.SetAlwaysInBlocks(true);
        }
        runner.OnProgress = [this](TDataMigrationService *, int APosition, int AMax) {
            FProgress << QStringLiteral("%1/%2").arg(APosition).arg(AMax);
        };
        runner.OnTransferComplete = [this](TDataMigrationService *) { FCompleted = true; };
        runner.OnLog = [this](TDataMigrationService *, const QString &AText) { FLog << AText; };
        // Only the program's own exception type becomes a return value. Anything else leaves Run
        // and fails the test, so an unexpected exception cannot pass for an expected script error.
        try {
            runner.Execute();
        } catch (const ECustomException &error) {
            return error.Message();
        }
        return QString();
    }

    // Every table's rows (a virtual table's as its module gives them, shadow
    // tables left out), row ids included, and the names in the schema.
    static QString Contents(TDLSQLiteDatabase &ADatabase)
    {
        QStringList names;
        QStringList withoutRowID;
        const QString tables =
            QStringLiteral("select name, wr from pragma_table_list where schema = 'main' and type in "
                           "('table', 'virtual') and name not like 'sqlite_%' and name not like "
                           "'docs_%' order by name");
        // The same query runs twice, once for each column wanted. Its "order by name" keeps the
        // two lists in step, so that withoutRowID.at(i) belongs to names.at(i).
        ADatabase.QueryValueList(tables, names, 0);
        ADatabase.QueryValueList(tables, withoutRowID, 1);
        QStringList lines;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString &name = names.at(i);
            const QString literal = QLatin1Char('\'') + QString(name).replace(u'\'', QLatin1String("''")) + u'\'';
            QStringList columns;
            // SQLite writes the column expressions itself: a column v comes back as the text
            // quote("v"), with double quotes inside a name doubled. The test on hidden drops the
            // hidden columns of virtual tables (value 1) but keeps generated columns, which carry
            // 2 or 3.
            ADatabase.QueryValueList(QStringLiteral("select 'quote(\"' || replace(name, '\"', '\"\"') || '\")' from "
                                                    "pragma_table_xinfo(%1) where hidden <> 1 order by cid")
                                         .arg(literal),
                                     columns);
            // A WITHOUT ROWID table has no rowid to select, and asking for one would make the row
            // query fail.
            if (withoutRowID.at(i) == QLatin1String("0")) {
                columns.prepend(QStringLiteral("quote(rowid)"));
            }
            QStringList rows;
            try {
                // Each row becomes one text such as 6|6|'zes ''; -- still text'. quote() turns
                // NULL into the word NULL; a bare NULL would make the whole concatenation NULL and
                // hide the row's other values. It also keeps 1, '1' and X'31' apart. Sorting is by
                // this text, so the order rows were inserted in plays no part.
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
        QStringList schema;
        // Shadow tables, indexes, triggers and views have no row line above, but they are named
        // here, so a missing one still makes two databases differ. Sorting makes the order of
        // creation irrelevant.
        ADatabase.QueryValueList(QStringLiteral("select type || ' ' || name from sqlite_master where name not like "
                                                "'sqlite_%' order by 1"),
                                 schema);
        return lines.join(u'\n') + u'\n' + schema.join(u',');
    }

    TempFolder FFolder;
    int FCount = 0;
    QStringList FProgress;
    QStringList FLog;
    bool FCompleted = false;
};

} // namespace

TEST_P(TSQLiteScriptToSQLiteTest, RunsAShellDumpAsTheShellReadsIt)
{
    // The shell both writes the dump and gives the reference reading of it, so without one on the
    // search path there is nothing to compare with and the test is skipped rather than failed.
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        GTEST_SKIP() << "no sqlite3 shell";
    }
    auto source = NewDatabase();
    // The values are chosen to mislead a statement splitter: semicolons and comment marks inside
    // literals, a trigger body with its own semicolons, and a view ending in a line comment, whose
    // semicolon has to stay on the next line. Rows 1, 5 and 7 of t leave gaps in the ids, so
    // renumbering would show.
    source->Execute(
        QStringLiteral("create table t(id integer primary key, v text, b blob, r real);"
                       "insert into t values(1, 'a;b', x'00ff', 1.5), (5, 'it''s ; -- not a comment', null, -2.0),"
                       "  (7, 'één /* ; */', x'', 1e300);"
                       "create table w(k primary key, v) without rowid; insert into w values('x', 1);"
                       "create index t_v on t(v);"
                       "create view tv as select v from t -- closing comment\n;"
                       "create trigger t_ins after insert on t begin insert into w values(new.id, 'a;b'); end;"
                       // Virtual tables, which the dump writes into the schema table directly.
                       "create virtual table ft using fts5(a, b unindexed);"
                       "insert into ft(ft, rank) values('pgsz', 128);"
                       "insert into ft(rowid, a, b) with recursive n(i) as (select 1 union all select i + 1 from n "
                       "  where i < 300) select i, 'word' || (i % 17) || ' common', i from n;"
                       "delete from ft where rowid % 10 = 0;"
                       "create virtual table ext using fts5(body, content='src', content_rowid='id');"
                       "create table src(id integer primary key, body);"
                       "insert into src values(4, 'external one'), (9, 'external two');"
                       "insert into ext(ext) values('rebuild');"
                       "create virtual table old4 using fts4(x); insert into old4(docid, x) values(7, 'seven eight');"
                       "create virtual table rt using rtree(id, x0, x1, y0, y1, +label);"
                       "insert into rt with recursive n(i) as (select 1 union all select i + 1 from n where i < 500) "
                       "  select i * 3, i, i + 0.5, -i, -i + 2.25, 'l' || i from n;"
                       "create virtual table ri using rtree_i32(id, a, b);"
                       "insert into ri values(1, -5, 7), (2, 2147483646, 2147483647);"
                       "create view ftv as select rowid, a from ft where ft match 'word3';"
                       // Contentless tables, whose words live only in their index, which no 'rebuild' makes.
                       "create virtual table cl5 using fts5(a, content='');"
                       "insert into cl5(rowid, a) values(5, 'contentless words'), (6, 'more');"
                       "create virtual table cl4 using fts4(content='', a);"
                       "insert into cl4(docid, a) values(3, 'four words');"
                       // Over a view the dump makes after the table; and a vocabulary, which takes no rows.
                       "create virtual table overview using fts5(a, content='laterview', content_rowid='id');"
                       "create table base(id integer primary key, a);"
                       "insert into base values(1, 'x y'), (4, 'y z');"
                       "create view laterview as select id, a from base;"
                       "insert into overview(overview) values('rebuild');"
                       "create virtual table vocab using fts5vocab(cl5, row);"));
    // Geopoly is an optional part of SQLite, so the library under test is asked first. The same
    // flag later decides whether the reference must contain the geo table.
    const bool geopoly =
        source->QuerySingleValue(QStringLiteral("select sqlite_compileoption_used('ENABLE_GEOPOLY')")) == "1";
    if (geopoly) {
        source->Execute(QStringLiteral("create virtual table geo using geopoly(label);"
                                       "insert into geo(rowid, _shape, label) values(5, '[[0,0],[2,0],[1,1],[0,0]]', "
                                       "'triangle'), (8, '[[1,1],[3,1],[3,3],[1,3],[1,1]]', 'square')"));
    }
    QProcess dump;
    dump.start(shell, {source->FileName(), QStringLiteral(".dump")});
    ASSERT_TRUE(dump.waitForFinished(60000));
    const QByteArray script = dump.readAllStandardOutput();
    // Guards against an empty or broken dump. With no script both sides would hold nothing and the
    // comparisons of contents would prove little.
    ASSERT_TRUE(script.contains("CREATE TRIGGER"));

    const QString readFile = FFolder.FilePath(QStringLiteral("read.db"));
    QProcess read;
    // With -bail the shell stops at the first failing statement, so the exit code checked below
    // says whether the whole dump was read.
    read.start(shell, {QStringLiteral("-bail"), readFile});
    read.write(script);
    // Closing the channel gives the shell the end of its input. Without it the shell would go on
    // waiting for more and the wait below would time out.
    read.closeWriteChannel();
    ASSERT_TRUE(read.waitForFinished(60000));
    ASSERT_EQ(read.exitCode(), 0) << read.readAllStandardError().toStdString();
    TDLSQLiteDatabase byShell;
    byShell.SetFileName(readFile);
    byShell.Open();

    const QString wanted = Contents(byShell);
    // Traces one R*Tree row: for i = 1 the source stored id 3, x from 1 to 1.5, y from -1 to -1 +
    // 2.25 = 1.25 and label l1. The first 3 is the row id and the second the id column. It shows
    // that the reference itself is filled.
    ASSERT_TRUE(wanted.contains(QStringLiteral("; 3|3|1.0|1.5|-1.0|1.25|'l1';"))) << wanted.toStdString();
    ASSERT_EQ(wanted.contains(QStringLiteral("geo: 5|X'")), geopoly);
    // Whole, and a block at a time (every statement carried over a boundary somewhere).
    for (const bool useTransaction : {true, false}) {
        for (const qsizetype block : {qsizetype(0), qsizetype(4099)}) {
            SCOPED_TRACE(testing::Message() << useTransaction << " " << block);
            auto dest = NewDatabase();
            ASSERT_EQ(Run(*dest, script, nullptr, block, useTransaction), QString());
            EXPECT_EQ(Contents(*dest).toStdString(), wanted.toStdString());
            // A dump carries its own BEGIN and COMMIT. Whether or not the runner adds a
            // transaction around them, none may be left open at the end.
            EXPECT_FALSE(dest->InTransaction());
            // The indexes the modules built answer as the source's do.
            const struct {
                const char *Query;
                // The answers follow from the rows inserted above. word3 is in the rows where i %
                // 17 is 3, so 3, 20, 37 and so on, but 20 and 190 are missing because multiples of
                // 10 were deleted. In rt, x0 >= 10 and x1 <= 12.5 leave i = 10, 11 and 12, whose
                // ids are three times that. The last check wants the temp schema empty after the
                // run.
                const char *Answer;
            } checks[] = {
                {"select group_concat(rowid) from ftv", "3,37,54,71,88,105,122,139,156,173,207,224,241,258,275,292"},
                {"select group_concat(rowid) from ext where ext match 'two'", "9"},
                {"select docid from old4 where old4 match 'eight'", "7"},
                {"select group_concat(id) from rt where x0 >= 10 and x1 <= 12.5", "30,33,36"},
                {"select id from ri where a <= -5", "1"},
                {"select rtreecheck('rt') || rtreecheck('ri')", "okok"},
                {"select group_concat(rowid) from cl5 where cl5 match 'words OR more'", "5,6"},
                {"select docid from cl4 where cl4 match 'four'", "3"},
                {"select group_concat(rowid) from overview where overview match 'y'", "1,4"},
                {"select group_concat(term) from vocab", "contentless,more,words"},
                {"select count(*) from temp.sqlite_master", "0"},
            };
            for (const auto &check : checks) {
                SCOPED_TRACE(check.Query);
                EXPECT_EQ(dest->QuerySingleValue(QString::fromLatin1(check.Query)), QLatin1String(check.Answer));
            }
            // (A library that checks FTS4 indexes cannot check a contentless one's: it says so of the shell's too.)
            EXPECT_EQ(dest->QuerySingleValue(QStringLiteral("PRAGMA integrity_check")),
                      byShell.QuerySingleValue(QStringLiteral("PRAGMA integrity_check")));
            // The comparison above would also hold if both databases were damaged in the same way.
            // This one is absolute: every message other than ok counts, apart from the one about
            // cl4.
            EXPECT_EQ(dest->QuerySingleValue(QStringLiteral("select count(*) from pragma_integrity_check where "
                                                            "integrity_check <> 'ok' and integrity_check not like "
                                                            "'%FTS4 table main.cl4:%'")),
                      QStringLiteral("0"));
            // Inserting into the column named after the table is an FTS5 command, not a new row.
            // The integrity-check command raises an error when the index does not hold together,
            // so the absence of an exception is the result being tested.
            EXPECT_NO_THROW(dest->Execute(QStringLiteral("insert into ft(ft) values('integrity-check');"
                                                         "insert into ext(ext) values('integrity-check');"
                                                         "insert into cl5(cl5) values('integrity-check');"
                                                         "insert into overview(overview) values('integrity-check')")));
            // Its shadow tables are read-only again, and the carried index takes new rows beside the old.
            EXPECT_THROW(dest->Execute(QStringLiteral("delete from cl5_data")), ESQLiteException);
            EXPECT_NO_THROW(dest->Execute(QStringLiteral("insert into cl5(rowid, a) values(9, 'words again')")));
            // Row 5 comes from the index carried over by the script and row 9 from the insert just
            // above. Seeing both shows that the new entry was added beside the old ones and did
            // not replace them.
            EXPECT_EQ(dest->QuerySingleValue(QStringLiteral("select group_concat(rowid) from cl5 where cl5 match "
                                                            "'words'")),
                      QStringLiteral("5,9"));
            // The source set this value with its insert into ft(ft, rank). It lives in a shadow
            // table, so a full-text table merely created anew and refilled would answer searches
            // correctly and still have lost it.
            EXPECT_EQ(dest->QuerySingleValue(QStringLiteral("select v from ft_config where k = 'pgsz'")),
                      QStringLiteral("128"));
        }
    }
}

TEST_P(TSQLiteScriptToSQLiteTest, EveryBlockBoundaryGivesTheSameDatabase)
{
    // Regression guard: a boundary inside "DELETE FROM t WHERE id=5;" must never run "DELETE FROM t".
    const QString text =
        QStringLiteral("create table t(id integer primary key, v);\n"
                       "insert into t values(5, 'five;'), (6, 'zes ''; -- still text'), (7, '日本語;€');\n"
                       "/* a comment; with a semicolon */ create table log(x);\n"
                       "create trigger t_del after delete on t begin insert into log values(old.v || ';'); end;\n"
                       "DELETE FROM t WHERE id=5;\n"
                       "-- a comment at the end; no statement\n"
                       "insert into t values(8, 'last')");
    // One text in two encodings, each behind its byte order mark. The Japanese characters and the
    // euro sign take three bytes each in UTF-8 and two in UTF-16LE, so the same block size cuts
    // the two scripts in different places.
    const struct {
        const char *Name;
        std::unique_ptr<TEncoding> Encoding;
        QByteArray Bytes;
    } scripts[] = {
        {"UTF-8", TEncoding::UTF8(), QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"UTF-16LE", TEncoding::Unicode(), TEncoding::Unicode()->GetPreamble() + TEncoding::Unicode()->GetBytes(text)},
    };
    auto expected = NewDatabase();
    ASSERT_EQ(Run(*expected, scripts[0].Bytes, scripts[0].Encoding.get()), QString());
    const QString wanted = Contents(*expected);
    // Checks the reference before anything is compared with it. Row 5 is gone, 6 and 7 survived
    // the DELETE with its WHERE, and 8 shows that the last statement ran although it has no
    // semicolon.
    ASSERT_TRUE(wanted.contains(QStringLiteral("t: 6|6|'zes ''; -- still text'; 7|7|'日本語;€'; 8|8|'last'")))
        << wanted.toStdString();
    // The trigger added a semicolon to 'five;' and fired once. A DELETE cut off before its WHERE
    // would have removed three rows and logged all of them.
    ASSERT_TRUE(wanted.contains(QStringLiteral("log: 1|'five;;'")));
    for (const auto &script : scripts) {
        // Blocks this small put boundaries inside keywords, literals, comments and the trigger
        // body. Each size starts from a new database and has to give the same contents as the run
        // without a block size.
        for (const qsizetype block : {1, 2, 3, 5, 7, 11, 64}) {
            SCOPED_TRACE(testing::Message() << script.Name << " block " << block);
            auto dest = NewDatabase();
            ASSERT_EQ(Run(*dest, script.Bytes, script.Encoding.get(), block), QString());
            EXPECT_EQ(Contents(*dest).toStdString(), wanted.toStdString());
        }
    }
}

TEST_P(TSQLiteScriptToSQLiteTest, FailuresAndAbortsKeepOrUndoWhatTheyShould)
{
    // The fourth of five statements fails because there is no table named missing. The first three
    // have run by then and the fifth must not run, which is why the failing cases stop at 3/5 and
    // the value 4 turns up nowhere.
    const QByteArray threeAndBad = "create table a(x); insert into a values(1); insert into a values(2); "
                                   "insert into missing values(3); insert into a values(4);";
    struct TCase {
        const char *Name;
        QByteArray Script;
        bool UseTransaction;
        bool Fails;
        const char *Rows; // of a, afterwards; nullptr: no table a
        // One entry for each statement that succeeded, as position/total. The failing statement
        // adds none, and the whole list is compared, so an extra or repeated report fails the test
        // as well.
        QStringList Progress;
    };
    // In the incomplete export the script's own ROLLBACK, valid SQL though it is, has to make the
    // run fail: the first two statements are reported and the third is not. The refused ATTACH
    // takes the table created before it along, since that case runs in a transaction.
    const TCase cases[] = {
        {"three statements",
         "create table a(x); insert into a values(1); insert into a values(2);",
         true,
         false,
         "1,2",
         {QStringLiteral("1/3"), QStringLiteral("2/3"), QStringLiteral("3/3")}},
        {"failure, no transaction", threeAndBad, false, true, "1,2", {"1/5", "2/5", "3/5"}},
        {"failure, transaction", threeAndBad, true, true, nullptr, {"1/5", "2/5", "3/5"}},
        {"empty script", "", true, false, nullptr, {}},
        {"attach refused", "create table a(x); attach 'other.db' as o;", true, true, nullptr, {"1/2"}},
        {"incomplete export", "BEGIN; create table a(x); ROLLBACK;", true, true, nullptr, {"1/3", "2/3"}},
        {"last statement without semicolon",
         "create table a(x); insert into a values(9)",
         true,
         false,
         "9",
         {"1/2", "2/2"}},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Name);
        FProgress.clear();
        FCompleted = false;
        auto dest = NewDatabase();
        const QString error = Run(*dest, item.Script, nullptr, 0, item.UseTransaction);
        EXPECT_EQ(!error.isEmpty(), item.Fails) << error.toStdString();
        EXPECT_EQ(FProgress, item.Progress);
        EXPECT_EQ(FCompleted, !item.Fails);
        EXPECT_FALSE(dest->InTransaction());
        // The schema is asked first because selecting from a table that is not there would throw
        // instead of giving a value to compare.
        const bool hasTable =
            dest->QuerySingleValue(QStringLiteral("select count(*) from sqlite_master where name = 'a'")) ==
            QLatin1String("1");
        EXPECT_EQ(hasTable, item.Rows != nullptr);
        if (hasTable && item.Rows) {
            EXPECT_EQ(
                dest->QuerySingleValue(QStringLiteral("select group_concat(x) from (select x from a order by x)")),
                QString::fromLatin1(item.Rows));
        }
    }
}

TEST_P(TSQLiteScriptToSQLiteTest, AFailureWithoutTransactionSaysWhatTheDestinationKeeps)
{
    // Regression: after a full disk that made SQLite roll back the user's
    // open transaction, or the script's own, the log said "The statements run
    // before the failure stay in the destination".
    // Rows one statement each: SQLite undoes a full disk's statement alone only
    // where the statement may write many rows.
    QByteArray fill;
    for (int i = 0; i < 100; ++i) {
        fill += "insert into s values(randomblob(1000));";
    }
    struct TCase {
        const char *Name;
        bool UserTransaction;
        QByteArray Script;
        const char *Tables; // in the destination afterwards
        const char *Log;    // the line that says what the destination keeps
    };
    // Each case expects another extent of the loss. Table before was made ahead of the script's
    // BEGIN and stays, while s, made after it, goes. With no transaction open, s stays along with
    // the rows that still fitted. Table mine belongs to the test and survives in all three.
    const TCase cases[] = {
        {"the user's transaction", true, "create table s(x); insert into s values(1);" + fill, "mine",
         "SQLite rolled back the destination's whole transaction, with the changes made in it before the script: "
         "none of the statements run stay either."},
        {"the script's own transaction", false,
         "create table before(x); BEGIN; create table s(x); insert into s values(1);" + fill + "COMMIT;", "before,mine",
         "SQLite rolled back the script's own transaction: the statements run since its BEGIN are gone; those run "
         "before it stay in the destination."},
        // The failing statement alone was undone.
        {"no transaction", false, "create table s(x); insert into s values(1);" + fill, "mine,s",
         "The statements run before the failure stay in the destination."},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Name);
        auto dest = NewDatabase();
        dest->Execute(QStringLiteral("create table mine(x); insert into mine values('committed')"));
        // The limit is counted from the pages in use once mine exists. Twenty more pages of 4096
        // bytes are 81,920 bytes, while the script's hundred rows of 1000 random bytes need over
        // 100,000, so the disk is full partway through the rows in every case.
        const int pages = dest->QuerySingleValue(QStringLiteral("PRAGMA page_count")).toInt();
        dest->Execute(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 20));
        if (item.UserTransaction) {
            dest->Execute(
                QStringLiteral("PRAGMA foreign_keys = OFF; begin; insert into mine values('uncommitted user row')"));
        }
        FLog.clear();
        FProgress.clear();
        EXPECT_NE(Run(*dest, item.Script, nullptr, 0, false), QString());
        EXPECT_FALSE(dest->InTransaction());
        EXPECT_EQ(dest->QuerySingleValue(QStringLiteral("select group_concat(name) from (select name from "
                                                        "sqlite_master order by name)")),
                  QString::fromLatin1(item.Tables));
        // The row inserted after begin is gone, together with the transaction it was part of. The
        // committed row was there before and stays.
        EXPECT_EQ(dest->QuerySingleValue(QStringLiteral("select group_concat(x) from mine")),
                  QStringLiteral("committed"));
        EXPECT_TRUE(FLog.contains(QString::fromLatin1(item.Log))) << FLog.join(u'\n').toStdString();
    }

    // Regression: read in blocks, a failing last statement left the bar full
    // beside the failure; it fills once the script has run.
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails);
        FProgress.clear();
        auto dest = NewDatabase();
        const QByteArray script =
            fails ? "create table p(x); insert into missing values(1)" : "create table p(x); insert into p values(1)";
        EXPECT_EQ(Run(*dest, script, nullptr, 8).isEmpty(), !fails);
        ASSERT_FALSE(FProgress.isEmpty());
        // Progress of a run in blocks is measured out of 1000. The last report may reach the full
        // value only when the last statement, which here has no semicolon and is the one that may
        // fail, has succeeded.
        EXPECT_EQ(FProgress.last() == QLatin1String("1000/1000"), !fails) << FProgress.join(u' ').toStdString();
    }
}

TEST_P(TSQLiteScriptToSQLiteTest, AContentlessIndexTheModuleFindsDamagedIsRefused)
{
    // The structure record names a segment whose page the dump lacks.
    const QByteArray script =
        "create table a(x); insert into a values(1);\n"
        "PRAGMA writable_schema=ON;\n"
        "INSERT INTO sqlite_schema(type,name,tbl_name,rootpage,sql)VALUES('table','f','f',0,'CREATE VIRTUAL TABLE f "
        "using fts5(a, content='''')');\n"
        "CREATE TABLE IF NOT EXISTS 'f_data'(id INTEGER PRIMARY KEY, block BLOB);\n"
        "INSERT INTO f_data VALUES(1,X'0203');\n"
        "INSERT INTO f_data VALUES(10,X'000000000101010001010101');\n"
        "CREATE TABLE IF NOT EXISTS 'f_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) WITHOUT ROWID;\n"
        "INSERT INTO f_idx VALUES(1,X'',2);\n"
        "CREATE TABLE IF NOT EXISTS 'f_docsize'(id INTEGER PRIMARY KEY, sz BLOB);\n"
        "INSERT INTO f_docsize VALUES(5,X'02');\n"
        "CREATE TABLE IF NOT EXISTS 'f_config'(k PRIMARY KEY, v) WITHOUT ROWID;\n"
        "INSERT INTO f_config VALUES('version',4);\n"
        "PRAGMA writable_schema=OFF;\n";
    // The script puts table f straight into the schema table, as a shell dump does for virtual
    // tables. Table a comes first so that both outcomes can be told apart: undone with the rest
    // under a transaction, kept without one.
    for (const bool useTransaction : {true, false}) {
        SCOPED_TRACE(useTransaction);
        auto dest = NewDatabase();
        EXPECT_EQ(Run(*dest, script, nullptr, 0, useTransaction),
                  QStringLiteral("The index of the full-text table f in the script is damaged; the table cannot be "
                                 "made from it."));
        // Without a transaction what ran before stays, but not the damaged table.
        EXPECT_EQ(dest->QuerySingleValue(QStringLiteral("select group_concat(name) from sqlite_master")),
                  useTransaction ? QString() : QStringLiteral("a"));
        // A refused table must not leave helper objects behind in the temp schema either.
        EXPECT_EQ(dest->QuerySingleValue(QStringLiteral("select count(*) from temp.sqlite_master")),
                  QStringLiteral("0"));
    }
}

TEST_P(TSQLiteScriptToSQLiteTest, ANulByteStopsTheScriptAndSaysWhere)
{
    // Regression: the text handed to SQLite ended at the NUL, and the import
    // reported success with the statements after it never run.
    const QByteArray script("create table a(x);\ninsert into a values(1);\n\0insert into a values(2);\n", 70);
    // The length is given because a QByteArray made from the pointer alone would end at the NUL.
    // The character after \0 matters too: an octal digit there would become part of the escape.
    const QByteArray inLiteral("create table a(x); insert into a values(1);\ninsert into a values('x\0y');", 72);
    const struct {
        const char *Name;
        QByteArray Script;
        bool UseTransaction;
        qsizetype Block;
        const char *Place;
        const char *Rows; // of a, afterwards; nullptr: no table a
    } cases[] = {
        {"between statements", script, true, 0, "line 3, column 1", nullptr},
        {"between statements, in blocks", script, true, 5, "line 3, column 1", nullptr},
        {"between statements, no transaction", script, false, 0, "line 3, column 1", "1"},
        {"in a literal", inLiteral, true, 0, "line 2, column 24", nullptr},
        {"in a literal, in blocks, no transaction", inLiteral, false, 3, "line 2, column 24", "1"},
    };
    ASSERT_EQ(script.indexOf('\0'), 44);
    // 67 is where the expected place comes from: the first line with its newline takes 44 bytes,
    // so the NUL is 23 bytes into the second line, which is column 24.
    ASSERT_EQ(inLiteral.indexOf('\0'), 67);
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Name);
        FCompleted = false;
        auto dest = NewDatabase();
        const QString error = Run(*dest, item.Script, nullptr, item.Block, item.UseTransaction);
        // The same place is expected whether the script is read whole or in blocks of 3 or 5, so
        // line and column have to be counted over the whole script and not from the start of a
        // block.
        EXPECT_TRUE(error.contains(QStringLiteral("NUL character at ") + QLatin1String(item.Place)))
            << error.toStdString();
        EXPECT_FALSE(FCompleted);
        EXPECT_FALSE(dest->InTransaction());
        const bool hasTable =
            dest->QuerySingleValue(QStringLiteral("select count(*) from sqlite_master where name = 'a'")) ==
            QLatin1String("1");
        ASSERT_EQ(hasTable, item.Rows != nullptr);
        if (hasTable) {
            EXPECT_EQ(dest->QuerySingleValue(QStringLiteral("select group_concat(x) from a")),
                      QString::fromLatin1(item.Rows));
        }
    }
}

TEST_P(TSQLiteScriptToSQLiteTest, ForeignKeysComeBackOnOnceTheScriptsOwnTransactionEnds)
{
    // Regression: the pragma was run inside the script's open transaction,
    // where SQLite ignores it, and foreign keys stayed off for the session.
    const struct {
        const char *Script;
        bool Fails;
        // The SQL with which the test ends the transaction that the script left open; nullptr
        // where the script opens none, and then foreign keys must be back on as soon as the run is
        // over.
        const char *Ending;
    } cases[] = {
        {"begin; create table a(x); insert into missing values(1);", true, "commit"},
        {"begin; create table a(x); insert into missing values(1);", true, "rollback"},
        {"begin; create table a(x);", false, "commit"},
        {"create table a(x);", false, nullptr},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Script);
        auto dest = NewDatabase();
        ASSERT_EQ(dest->QuerySingleValue(QStringLiteral("PRAGMA foreign_keys")), QStringLiteral("1"));
        FLog.clear();
        const QString error = Run(*dest, QByteArray(item.Script), nullptr, 0, false);
        EXPECT_EQ(!error.isEmpty(), item.Fails) << error.toStdString();
        const bool open = item.Ending != nullptr;
        EXPECT_EQ(dest->InTransaction(), open);
        EXPECT_EQ(FLog.contains(QStringLiteral("The script's own transaction is still open: what it changed waits for "
                                               "Commit or Rollback, and foreign keys come back on once it ends.")),
                  open);
        if (open) {
            // Still off while the transaction is open. The test then runs nothing but the plain
            // commit or rollback, and the check after it expects the setting back, so it has to be
            // restored as a result of that statement, after Run has returned.
            EXPECT_EQ(dest->QuerySingleValue(QStringLiteral("PRAGMA foreign_keys")), QStringLiteral("0"));
            dest->Execute(QString::fromLatin1(item.Ending));
        }
        EXPECT_EQ(dest->QuerySingleValue(QStringLiteral("PRAGMA foreign_keys")), QStringLiteral("1"));
    }
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLiteScriptToSQLiteTest);
