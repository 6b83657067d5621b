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
        database->SetFileName(FFolder.FilePath(QStringLiteral("db%1.db").arg(++FCount)));
        database->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        return database;
    }

    // Runs AScript into ADatabase; the error's text, empty on success.
    QString Run(TDLSQLiteDatabase &ADatabase, const QByteArray &AScript, const TEncoding *AEncoding = nullptr,
                qsizetype ABlockSize = 0, bool AUseTransaction = true)
    {
        QBuffer buffer;
        buffer.setData(AScript);
        buffer.open(QIODevice::ReadOnly);
        TSQLiteScriptToSQLite runner;
        runner.InitGlobalOptions();
        runner.Options().SetUseTransaction(AUseTransaction);
        runner.Options().SetEncoding(AEncoding);
        runner.SetSourceStream(&buffer);
        runner.SetDestDatabase(&ADatabase);
        if (ABlockSize > 0) {
            runner.SetBlockSize(ABlockSize);
            runner.SetAlwaysInBlocks(true);
        }
        runner.OnProgress = [this](TDataMigrationService *, int APosition, int AMax) {
            FProgress << QStringLiteral("%1/%2").arg(APosition).arg(AMax);
        };
        runner.OnTransferComplete = [this](TDataMigrationService *) { FCompleted = true; };
        try {
            runner.Execute();
        } catch (const ECustomException &error) {
            return error.Message();
        }
        return QString();
    }

    static QString Contents(TDLSQLiteDatabase &ADatabase)
    {
        QStringList names;
        ADatabase.QueryValueList(QStringLiteral("select name from sqlite_master where type = 'table' and name not "
                                                "like 'sqlite_%' and name not like 'docs_%' order by name"),
                                 names);
        QStringList lines;
        for (const QString &name : names) {
            const QString literal = QLatin1Char('\'') + QString(name).replace(u'\'', QLatin1String("''")) + u'\'';
            QStringList columns;
            ADatabase.QueryValueList(QStringLiteral("select 'quote(\"' || replace(name, '\"', '\"\"') || '\")' from "
                                                    "pragma_table_xinfo(%1) where hidden <> 1 order by cid")
                                         .arg(literal),
                                     columns);
            QStringList rows;
            ADatabase.QueryValueList(QStringLiteral("select %1 from \"%2\" order by 1")
                                         .arg(columns.join(QStringLiteral(" || '|' || ")),
                                              QString(name).replace(u'"', QLatin1String("\"\""))),
                                     rows);
            lines << name + QStringLiteral(": ") + rows.join(QStringLiteral("; "));
        }
        QStringList schema;
        ADatabase.QueryValueList(QStringLiteral("select type || ' ' || name from sqlite_master where name not like "
                                                "'sqlite_%' order by 1"),
                                 schema);
        return lines.join(u'\n') + u'\n' + schema.join(u',');
    }

    TempFolder FFolder;
    int FCount = 0;
    QStringList FProgress;
    bool FCompleted = false;
};

} // namespace

TEST_P(TSQLiteScriptToSQLiteTest, RunsAShellDumpAsTheShellReadsIt)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        GTEST_SKIP() << "no sqlite3 shell";
    }
    auto source = NewDatabase();
    source->Execute(
        QStringLiteral("create table t(id integer primary key, v text, b blob, r real);"
                       "insert into t values(1, 'a;b', x'00ff', 1.5), (5, 'it''s ; -- not a comment', null, -2.0),"
                       "  (7, 'één /* ; */', x'', 1e300);"
                       "create table w(k primary key, v) without rowid; insert into w values('x', 1);"
                       "create index t_v on t(v);"
                       "create view tv as select v from t -- closing comment\n;"
                       "create trigger t_ins after insert on t begin insert into w values(new.id, 'a;b'); end;"));
    QProcess dump;
    dump.start(shell, {source->FileName(), QStringLiteral(".dump")});
    ASSERT_TRUE(dump.waitForFinished(60000));
    const QByteArray script = dump.readAllStandardOutput();
    ASSERT_TRUE(script.contains("CREATE TRIGGER"));

    const QString readFile = FFolder.FilePath(QStringLiteral("read.db"));
    QProcess read;
    read.start(shell, {QStringLiteral("-bail"), readFile});
    read.write(script);
    read.closeWriteChannel();
    ASSERT_TRUE(read.waitForFinished(60000));
    ASSERT_EQ(read.exitCode(), 0) << read.readAllStandardError().toStdString();
    TDLSQLiteDatabase byShell;
    byShell.SetFileName(readFile);
    byShell.Open();

    for (const bool useTransaction : {true, false}) {
        SCOPED_TRACE(useTransaction);
        auto dest = NewDatabase();
        ASSERT_EQ(Run(*dest, script, nullptr, 0, useTransaction), QString());
        EXPECT_EQ(Contents(*dest).toStdString(), Contents(byShell).toStdString());
        EXPECT_FALSE(dest->InTransaction());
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
    ASSERT_TRUE(wanted.contains(QStringLiteral("t: 6|'zes ''; -- still text'; 7|'日本語;€'; 8|'last'")))
        << wanted.toStdString();
    ASSERT_TRUE(wanted.contains(QStringLiteral("log: 'five;;'")));
    for (const auto &script : scripts) {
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
    const QByteArray threeAndBad = "create table a(x); insert into a values(1); insert into a values(2); "
                                   "insert into missing values(3); insert into a values(4);";
    struct TCase {
        const char *Name;
        QByteArray Script;
        bool UseTransaction;
        bool Fails;
        const char *Rows; // of a, afterwards; nullptr: no table a
        QStringList Progress;
    };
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

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLiteScriptToSQLiteTest);
