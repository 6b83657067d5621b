// SPDX-License-Identifier: GPL-3.0-or-later
// Imports from real ODBC data sources into a real database file, once per
// library: a SQLite file read through the SQLite ODBC driver, and a
// PostgreSQL cluster the suite starts itself. What arrives is compared by
// quote() on the destination.
#include "transfer/Korrin.ADO.Database.h"
#include "transfer/Korrin.ADO.Metadata.h"
#include "transfer/Korrin.ADO.h"
#include "transfer/OdbcApi.h"
#include "transfer/Korrin.ADO.ConnectionEditor.h"
#include "transfer/OdbcImportService.h"
#include "transfer/Tessaly.DataMigration.ADOToSQLiteDb.h"

#include "OdbcTestSources.h"

#include "schema/SchemaTestSetup.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/SQLiteTestDatabase.h"
#include "support/TempFolder.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.System.Services.h"
#include "ui/ModalScript.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include <memory>
#include <string>
#include <string_view>
#include <QRegularExpression>
#include <QScopeGuard>

#include <sql.h>
#include <sqlext.h>

namespace {

// Keeps the settings in a hash for the length of a test. A key that was never set reads as an
// empty string.
class TMemorySettings : public IKeyValueSettings {
public:
    QString GetValues(const QString &AKey) const override { return FValues.value(AKey); }
    void SetValues(const QString &AKey, const QString &AValue) override { FValues.insert(AKey, AValue); }
    // Public so that a test can go through every stored value, whatever key it was stored under.
    QHash<QString, QString> FValues;
};

// Hands out the one settings object it was given on each request. The test keeps its own shared
// pointer to that object and so sees what the import stored.
class TMemorySettingsFactory : public TServiceFactory {
public:
    explicit TMemorySettingsFactory(std::shared_ptr<TMemorySettings> ASettings) : FSettings(std::move(ASettings)) {}
    TInterfaceRef CreateService() const override { return FSettings; }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TMemorySettings, IKeyValueSettings>(QStringLiteral("TMemorySettings"));
    }

private:
    std::shared_ptr<TMemorySettings> FSettings;
};

// The fixture both sources hold, in their own dialects: a key declared (y, x),
// a descending unique index, exact decimals, microseconds, long text, an
// integer beyond a double's reach and names with every quoting hazard.
const QString LongText = QString(50000, QLatin1Char('x')) + QStringLiteral("\u00e9");

// Gives each test a new, empty destination file and the steps the import tests share:
// PrepareImport connects and reads a source, Import runs a whole import and gathers its log, and
// Rows and ExpectRows look at what arrived in FDest.
class TADOImportTest : public SQLiteLibraryTest {
protected:
    // The base class comes first because the destination is opened with the library it sets up for
    // the current case. The file lies in the test's own folder, so no test sees another's tables.
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        PrepareSchemaTests();
        FDest.SetFileName(FFolder.FilePath(QStringLiteral("dest.db")));
        FDest.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    }

    // A source connected and read, and an import from it into the destination.
    struct TImportRun {
        // Members are destroyed in reverse order: the service goes before the metadata it reads
        // from, and the metadata before the connection it points to. Keep this order when adding
        // one.
        TADODatabase Source;
        TADOMetadata Metadata;
        TADOToSQLiteDb Service;
    };
    // The run lives on the heap because the service and the metadata hold addresses of its
    // members. Returning the pointer leaves those addresses valid, where moving the struct itself
    // would not.
    std::unique_ptr<TImportRun> PrepareImport(const QString &AConnectionString)
    {
        auto run = std::make_unique<TImportRun>();
        run->Source.Connection().SetConnectionString(AConnectionString);
        run->Source.SetConnected(true);
        run->Metadata.SetDatabase(&run->Source);
        // Set before Refresh, so that the schema is read with the destination's type mappings
        // already in place.
        run->Metadata.SetTypeMappings(&FDest.TypeMappings());
        run->Metadata.Refresh();
        // Puts the default options in before any caller changes them. Callers adjust the options
        // on the returned run and only then call Execute.
        run->Service.InitGlobalOptions();
        run->Service.SetSourceMetadata(&run->Metadata);
        run->Service.SetDestDatabase(&FDest);
        return run;
    }

    // Connects, reads the schema and imports the tables AFilter keeps (all
    // when empty); the log lines. The error's text in AError.
    QStringList Import(const QString &AConnectionString, const QStringList &ATables = {},
                       const std::function<void(TADOToSQLiteDbOptions &)> &AOptions = {}, QString *AError = nullptr)
    {
        // Declared outside the try block, so the lines logged before a failure are still returned.
        // Several tests check exactly those lines.
        QStringList log;
        try {
            const auto run = PrepareImport(AConnectionString);
            TADOToSQLiteDb &service = run->Service;
            // Constraints and dropping are the defaults of these tests. AOptions runs after them
            // and can turn either off again.
            service.Options().SetIncludeConstraints(true);
            service.Options().SetDropDestination(true);
            if (AOptions) {
                AOptions(service.Options());
            }
            // Fills the list of tables to import, so it must come before the filter below, which
            // only removes entries from that list.
            service.InitDetailOptions();
            if (!ATables.isEmpty()) {
                auto &list = service.Options().ObjectOptions();
                // Names are compared whole and with their letter case, in the form FullTableName
                // gives: "public.cased" for a PostgreSQL table, plain "big" for one from a SQLite
                // file.
                std::erase_if(list, [&](const std::unique_ptr<TObjectOption> &AOption) {
                    return !ATables.contains(static_cast<TADOTableInfo *>(AOption->Source())->FullTableName());
                });
            }
            service.OnLog = [&](TDataMigrationService *, const QString &AText) { log << AText; };
            service.Execute();
        } catch (const std::exception &error) {
            // The program's own exceptions carry their text as a QString. For others what() is
            // read as UTF-8.
            const auto *custom = dynamic_cast<const ECustomException *>(&error);
            const QString text = custom ? custom->Message() : QString::fromUtf8(error.what());
            // AError is written only on a failure and is never cleared here, so a caller that uses
            // one string for two imports must clear it in between. Without AError a failure counts
            // against the test, which still goes on.
            if (AError) {
                *AError = text;
            } else {
                ADD_FAILURE() << text.toStdString();
            }
        }
        return log;
    }

    // Gives one string per row. The queries therefore join their columns with '|' into a single
    // value, and quote() keeps apart what would look alike: 1 from '1', and X'' from '' and NULL.
    QStringList Rows(const QString &ASQL)
    {
        QStringList rows;
        FDest.QueryValueList(ASQL, rows);
        return rows;
    }

    struct TExpected {
        QString Query;
        QStringList Rows;
    };
    // Uses EXPECT rather than ASSERT, so one wrong result does not hide those after it. The trace
    // names the query that went wrong.
    void ExpectRows(const std::vector<TExpected> &ACases)
    {
        for (const TExpected &expected : ACases) {
            SCOPED_TRACE(expected.Query.toStdString());
            EXPECT_EQ(Rows(expected.Query), expected.Rows);
        }
    }
    // The key's columns in key order, and each other index as unique flag, column and direction.
    static QString KeyQuery(const QString &ATable)
    {
        return QStringLiteral("select group_concat(name, ',') from (select name from pragma_table_info(%1) where pk > "
                              "0 order by pk)")
            .arg(Literal(ATable));
    }
    static QString IndexQuery(const QString &ATable)
    {
        // The key flag leaves out the rowid that SQLite appends to an index, and origin 'c' leaves
        // out the indexes it makes for primary keys and unique constraints. A unique index named
        // "u;desc" over big, descending, reads "u;desc|1|big|1".
        return QStringLiteral("select il.name || '|' || il.\"unique\" || '|' || ix.name || '|' || ix.desc from "
                              "pragma_index_list(%1) il, pragma_index_xinfo(il.name) ix where ix.key and il.origin = "
                              "'c' order by il.name, ix.seqno")
            .arg(Literal(ATable));
    }
    static QString Literal(const QString &AText)
    {
        // Works on a copy, as replace changes the string in place. Each single quote is doubled,
        // which is the only escape a SQLite text literal needs: it's becomes 'it''s'.
        return QLatin1Char('\'') + QString(AText).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    }

    // Declared before FDest, so that the database object is destroyed first, while the folder its
    // file lies in is still there.
    TempFolder FFolder;
    TDLSQLiteDatabase FDest;
};

} // namespace

// ---------------------------------------------------------------------------
// The SQLite ODBC driver over a fixture file

class TSQLiteOdbcImportTest : public TADOImportTest {
protected:
    // Builds the source file anew for each test. GTEST_SKIP returns from here and keeps the test
    // body from running, so without the driver nothing below is needed.
    void SetUp() override
    {
        TADOImportTest::SetUp();
        FDriverPath = OdbcTestSources::DriverPath(QStringLiteral("libsqlite3odbc.so"));
        if (FDriverPath.isEmpty()) {
            GTEST_SKIP() << "the SQLite ODBC driver (libsqlite3odbc.so) is not installed";
        }
        FSourceFile = FFolder.FilePath(QStringLiteral("source.db"));
        // Local to this method, so this direct connection is gone by the time the ODBC driver
        // opens the same file.
        TTestDatabase source(Driver(), FSourceFile);
        // Exec gives back the error's text, so an empty string means success. The integer
        // 9007199254740993 is 2 to the 53rd plus 1, the first whole number a double cannot hold: a
        // detour through a double would show as ...992.
        ASSERT_EQ(
            source.Exec(QStringLiteral(
                            "create table \"pairs\"\"]\"(x integer not null, y integer not null, \"na\"\"me]\" text, "
                            "primary key (y, x));"
                            "create table \"odd;*/\"(id integer primary key, n18 numeric(18,2), n28 numeric(28,10), "
                            "ts timestamp, u varchar(36), b boolean, bin blob, big bigint, long text, r double);"
                            "create unique index \"u;desc\" on \"odd;*/\"(big desc);"
                            "insert into \"pairs\"\"]\" values(1, 2, 'a\"b]c'), (3, 1, null);"
                            "insert into \"odd;*/\" values(1, 12.5, '0.0000000001', '2024-02-29 13:45:56.123456', "
                            "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', 1, x'00ff10', 9007199254740993, '%1', 0.1),"
                            "(2, null, null, null, null, 0, x'', -9007199254740993, '', null);")
                            .arg(LongText)),
            QString());
    }

    // Names the driver by the path of its library, so it needs no entry in the machine's ODBC
    // driver list.
    QString ConnectionString() const { return QStringLiteral("Driver=%1;Database=%2;").arg(FDriverPath, FSourceFile); }

    QString FDriverPath;
    QString FSourceFile;
};

// Carries the whole fixture over and checks names, keys, the index and each value's storage class.
// The names hold quotes, brackets, semicolons and a comment end, so a place that quotes them
// wrongly fails here.
TEST_P(TSQLiteOdbcImportTest, ImportsTablesKeysIndexesAndValues)
{
    Import(ConnectionString());
    // The long text has length 50001, as its 50000 letters are followed by one accented letter and
    // length() counts characters, not bytes. The last query compares its whole content. The empty
    // blob and the empty text must arrive as they are and not as NULL.
    ExpectRows({
        {QStringLiteral("select name from sqlite_master where type = 'table' order by name"),
         {QStringLiteral("odd;*/"), QStringLiteral("pairs\"]")}},
        {QStringLiteral("select quote(x)||'|'||quote(y)||'|'||quote(\"na\"\"me]\") from \"pairs\"\"]\" order by x"),
         {QStringLiteral("1|2|'a\"b]c'"), QStringLiteral("3|1|NULL")}},
        {KeyQuery(QStringLiteral("pairs\"]")), {QStringLiteral("y,x")}},
        {KeyQuery(QStringLiteral("odd;*/")), {QStringLiteral("id")}},
        {IndexQuery(QStringLiteral("odd;*/")), {QStringLiteral("u;desc|1|big|1")}},
        // The source holds reals where its decimals were numbers: they arrive as those reals.
        {QStringLiteral("select quote(id)||'|'||quote(n18)||'|'||quote(n28)||'|'||quote(ts)||'|'||quote(u)||'|'||"
                        "quote(b)||'|'||quote(bin)||'|'||quote(big)||'|'||length(long)||'|'||quote(r) from "
                        "\"odd;*/\" order by id"),
         {QStringLiteral("1|12.5|1.0e-10|'2024-02-29 13:45:56.123456'|'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'|1|"
                         "X'00FF10'|9007199254740993|50001|0.1"),
          QStringLiteral("2|NULL|NULL|NULL|NULL|0|X''|-9007199254740993|0|NULL")}},
        {QStringLiteral("select long = %1 from \"odd;*/\" where id = 1").arg(Literal(LongText)), {QStringLiteral("1")}},
    });
}

// Pins the order of the two kinds of progress call: the object count at the start, the table's
// rows at each hundred, and the object count again once the table is done.
TEST_P(TSQLiteOdbcImportTest, ReportsTableProgressEveryHundredRows)
{
    {
        // The inner scope ends this connection before the import opens the file. The recursive
        // query makes the rows 1 to 250.
        TTestDatabase source(Driver(), FSourceFile);
        ASSERT_EQ(source.Exec(QStringLiteral("create table many(v integer); with recursive n(i) as (select 1 union all "
                                             "select i + 1 from n where i < 250) insert into many select i from n;")),
                  QString());
    }
    const auto run = PrepareImport(ConnectionString());
    TADOToSQLiteDb &service = run->Service;
    service.InitDetailOptions();
    auto &list = service.Options().ObjectOptions();
    // Leaves the one table "many", which is why the object count below runs to 1 although the
    // fixture brought two more tables.
    std::erase_if(list, [](const std::unique_ptr<TObjectOption> &AOption) {
        return static_cast<TADOTableInfo *>(AOption->Source())->TableName() != QLatin1String("many");
    });
    QStringList progress;
    service.OnProgress = [&](TDataMigrationService *, int APosition, int AMax) {
        progress << QStringLiteral("object %1/%2").arg(APosition).arg(AMax);
    };
    service.OnTableProgress = [&](TDataMigrationService *, const QString &ATable, std::int64_t ARows,
                                  std::int64_t ATotal) {
        progress << QStringLiteral("%1 %2/%3").arg(ATable).arg(ARows).arg(ATotal);
    };
    service.Execute();
    // The last row report comes at 250, although that is no full hundred, so the display ends at
    // the table's real count.
    EXPECT_EQ(progress,
              QStringList({QStringLiteral("object 0/1"), QStringLiteral("many 100/250"), QStringLiteral("many 200/250"),
                           QStringLiteral("many 250/250"), QStringLiteral("object 1/1")}));
    // The sum of 1 to 250 is 250 * 251 / 2 = 31375, so a row lost and another doubled would be
    // noticed where the count alone still fits.
    EXPECT_EQ(Rows(QStringLiteral("select count(*) || '|' || sum(v) from many")),
              QStringList{QStringLiteral("250|31375")});
}

TEST_P(TSQLiteOdbcImportTest, AStopWithoutTransactionStaysWhereItStoppedAndNamesWhatWasKept)
{
    // Regression: the bar stood full after a stop, and the log named no table
    // a stop without a transaction leaves half imported or not imported at all.
    {
        TTestDatabase source(Driver(), FSourceFile);
        ASSERT_EQ(source.Exec(QStringLiteral("create table many(v integer); with recursive n(i) as (select 1 union all "
                                             "select i + 1 from n where i < 250) insert into many select i from n;")),
                  QString());
    }
    const auto run = PrepareImport(ConnectionString());
    TADOToSQLiteDb &service = run->Service;
    // Without a transaction the rows inserted before the stop stay in the file. That is what makes
    // the closing log lines necessary.
    service.Options().SetUseTransaction(false);
    // The tables are added by hand instead of through InitDetailOptions, which fixes their order:
    // "many" is the one interrupted and the other has not been started. The schema is empty, as
    // the tables of a SQLite source are looked up without one.
    service.Options().AddObjectOption(run->Metadata.FindSourceTable(QString(), QStringLiteral("many")));
    service.Options().AddObjectOption(run->Metadata.FindSourceTable(QString(), QStringLiteral("pairs\"]")));
    // A table that was not found would be a null source. Checking here makes a wrong name fail at
    // once and not somewhere inside Execute.
    ASSERT_NE(service.Options().ObjectOptions().front()->Source(), nullptr);
    ASSERT_NE(service.Options().ObjectOptions().back()->Source(), nullptr);
    QStringList progress;
    service.OnProgress = [&](TDataMigrationService *, int APosition, int AMax) {
        progress << QStringLiteral("%1/%2").arg(APosition).arg(AMax);
    };
    // Asked once before each table's steps, then after every row: the 151st asks after row 150.
    int asked = 0;
    // An abort that is already set is kept, and the count then stands still, because the right
    // side is no longer evaluated.
    service.OnCheckAbort = [&](TDataMigrationService *, bool &AAborted) { AAborted = AAborted || ++asked >= 151; };
    QStringList log;
    service.OnLog = [&](TDataMigrationService *, const QString &AText) { log << AText; };
    service.Execute();
    EXPECT_TRUE(service.Aborted());
    // The position moves only when a table is complete. The stop came within the first one, so 0
    // of 2 is the only report.
    EXPECT_EQ(progress, QStringList({QStringLiteral("0/2")}));
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from many")), QStringList{QStringLiteral("150")});
    // The last two lines sort the tables by how far they came: the interrupted one with its 150 of
    // 250 rows, then the one that never began.
    EXPECT_EQ(log.mid(log.size() - 2),
              QStringList({QStringLiteral("Tables the destination holds in part: many (150 of 250 rows)"),
                           QStringLiteral("Tables whose rows were not started: pairs\"]")}))
        << log.join(u'\n').toStdString();
}

TEST_P(TSQLiteOdbcImportTest, AFullDiskWithoutTransactionSaysWhatTheDestinationHolds)
{
    // Regression: a full disk that made SQLite roll back the user's own open
    // transaction was logged as "What was imported before the failure stays in
    // the destination", naming a table that was no longer there.
    {
        TTestDatabase source(Driver(), FSourceFile);
        ASSERT_EQ(source.Exec(QStringLiteral("create table big(v blob); with recursive n(i) as (select 1 union all "
                                             "select i + 1 from n where i < 400) insert into big select "
                                             "randomblob(1000) from n;")),
                  QString());
    }
    // Both passes run into the same full disk. In the first, the import works inside a transaction
    // the user had opened and SQLite undoes all of it. In the second, each finished statement has
    // been committed and stays.
    for (const bool userTransaction : {true, false}) {
        SCOPED_TRACE(userTransaction);
        // The limit is raised first because the pass before left it low, and the statements after
        // it may need new pages. Both tables are then dropped, so each pass starts with the single
        // committed row in keep.
        FDest.Execute(
            QStringLiteral("PRAGMA max_page_count = 1000000; drop table if exists big;"
                           "drop table if exists keep; create table keep(x); insert into keep values('kept')"));
        const int pages = Rows(QStringLiteral("PRAGMA page_count")).at(0).toInt();
        // Stands in for a full disk: SQLite reports the database as full once it would need more
        // pages than this. Room for 20 more is too little for 400 blobs of 1000 bytes, so the
        // import fails partway.
        FDest.Execute(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 20));
        if (userTransaction) {
            FDest.Execute(
                QStringLiteral("PRAGMA foreign_keys = OFF; begin; insert into keep values('uncommitted user row')"));
        }
        QString error;
        const QStringList log = Import(
            ConnectionString(), {QStringLiteral("big")},
            [](TADOToSQLiteDbOptions &AOptions) { AOptions.SetUseTransaction(false); }, &error);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(FDest.InTransaction());
        // One row in both passes. With the user's transaction the second row was rolled back, and
        // without it that row was never inserted.
        EXPECT_EQ(Rows(QStringLiteral("select group_concat(x) from keep")), QStringList{QStringLiteral("kept")});
        ASSERT_GE(log.size(), 2);
        if (userTransaction) {
            EXPECT_EQ(log.mid(log.size() - 2),
                      QStringList({QStringLiteral("SQLite rolled back the destination's whole transaction, with the "
                                                  "changes made in it before the transfer: nothing imported before "
                                                  "the failure stays either."),
                                   QStringLiteral("Tables that are not in the destination: big")}))
                << log.join(u'\n').toStdString();
            // The table big was created inside the user's transaction, so its definition went with
            // its rows.
            EXPECT_EQ(Rows(QStringLiteral("select name from sqlite_master")), QStringList{QStringLiteral("keep")});
        } else {
            // The rows committed before the disk filled, as the file holds them.
            EXPECT_EQ(log.at(log.size() - 2),
                      QStringLiteral("What was imported before the failure stays in the destination."));
            // How many rows fit depends on how SQLite fills its pages, so the expected number is
            // counted in the file and not written here. What counts is that the log and the file
            // agree.
            EXPECT_EQ(log.last(), QStringLiteral("Tables the destination holds in part: big (%1 of 400 rows)")
                                      .arg(Rows(QStringLiteral("select count(*) from big")).value(0)));
        }
    }
    FDest.Execute(QStringLiteral("PRAGMA max_page_count = 1000000"));
}

// Runs the same clash twice. By default one failing table undoes the whole import. With
// ContinueOnError only that table is left out and the other stays.
TEST_P(TSQLiteOdbcImportTest, FailureRollsBackOrSkipsTheTable)
{
    // The destination already has the second table: creating it fails.
    FDest.Execute(QStringLiteral("create table \"odd;*/\"(keep); insert into \"odd;*/\" values('kept')"));
    const QStringList tables = {QStringLiteral("pairs\"]"), QStringLiteral("odd;*/")};
    QString error;
    // Without dropping, creating a table whose name is taken must fail. Import itself turns
    // dropping on, hence the option set back here.
    const QStringList log = Import(
        ConnectionString(), tables, [](TADOToSQLiteDbOptions &AOptions) { AOptions.SetDropDestination(false); },
        &error);
    EXPECT_TRUE(error.contains(QLatin1String("already exists"))) << error.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("The import was rolled back; the destination is as it was.")));
    // Only the table that was there before is left: whatever the import had created for the other
    // one was undone with the transaction.
    EXPECT_EQ(Rows(QStringLiteral("select name from sqlite_master order by name")),
              QStringList{QStringLiteral("odd;*/")});
    EXPECT_FALSE(FDest.InTransaction());

    // Import leaves the string alone when it succeeds, so the text of the first failure would
    // otherwise be taken for one of the second import.
    error.clear();
    const QStringList skipping = Import(
        ConnectionString(), tables,
        [](TADOToSQLiteDbOptions &AOptions) {
            AOptions.SetDropDestination(false);
            AOptions.SetContinueOnError(true);
        },
        &error);
    EXPECT_EQ(error, QString());
    EXPECT_TRUE(std::any_of(skipping.begin(), skipping.end(), [](const QString &ALine) {
        return ALine.startsWith(QLatin1String("Skipped odd;*/: "));
    })) << skipping.join(u'\n').toStdString();
    // Both rows of the other table arrived, and the existing table still holds its own row:
    // skipping a table does not touch what stood under its name.
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from \"pairs\"\"]\"")), QStringList{QStringLiteral("2")});
    EXPECT_EQ(Rows(QStringLiteral("select keep from \"odd;*/\"")), QStringList{QStringLiteral("kept")});
}

TEST_P(TSQLiteOdbcImportTest, RefusesTheOpenDestinationAsSource)
{
    // Two copies of the library in one process would lose each other's locks on the file.
    QString error;
    // The source is the very file FDest has open. The error string is passed so that the expected
    // refusal does not count as a failure.
    Import(QStringLiteral("Driver=%1;Database=%2;").arg(FDriverPath, FDest.FileName()), {}, {}, &error);
    EXPECT_TRUE(error.contains(QLatin1String("is open in this program"))) << error.toStdString();
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLiteOdbcImportTest);

// ---------------------------------------------------------------------------
// A PostgreSQL cluster of the suite's own

class TPostgresImportTest : public TADOImportTest {
protected:
    // Starts one server for the whole suite and fills it once. Anything that goes wrong is kept in
    // Why, and SetUp then skips each test with that reason. The first test imports all tables, so
    // a test that adds tables of its own must drop them again.
    static void SetUpTestSuite()
    {
        Cluster = new TPostgresCluster();
        if (!Cluster->Start(Why, {QStringLiteral("secretive")})) {
            return;
        }
        // Run gives back the error's text, empty on success. The fixture holds schemas that differ
        // only in letter case, two indexes of one name in different schemas, and a role whose
        // password contains characters that have a meaning in ODBC connection strings.
        Why = Cluster->Run(
            QStringLiteral("create schema alpha; create schema beta;"
                           "create table alpha.items(x int not null, y int not null, \"na\"\"me]\" text, "
                           "primary key (y, x));"
                           "create table beta.items(id bigint primary key, label varchar(20));"
                           "create role secretive login password 'se;cr}et';"
                           "grant usage on schema beta to secretive; grant select on beta.items to secretive;"
                           "create schema \"Alpha\"; create table \"Alpha\".items(v int);"
                           "insert into \"Alpha\".items values(7);"
                           "create index lbl on alpha.items(\"na\"\"me]\"); create index lbl on beta.items(label);"
                           "create table alpha.\"odd;*/\"(id integer primary key, n18 numeric(18,2), "
                           "n28 numeric(28,10), ts timestamp, d date, u uuid, b boolean, bin bytea, big bigint, "
                           "long text, r double precision);"
                           "create unique index \"u;desc\" on alpha.\"odd;*/\"(big desc);"
                           "insert into alpha.items values(1, 2, 'a\"b]c'), (3, 1, null);"
                           "insert into beta.items values(9007199254740993, 'beta');"
                           "insert into alpha.\"odd;*/\" values(1, 1234567890123456.78, "
                           "123456789012345678.0123456789, '2024-02-29 13:45:56.123456', '2024-01-02', "
                           "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', true, '\\x00ff10', 9007199254740993, '%1', 0.1),"
                           "(2, -0.01, 0.0000000001, null, null, null, false, '', -9007199254740993, '', null);")
                .arg(LongText));
        // The prefix tells a server that did not start from one that refused the fixture's
        // statements. In both cases the tests are skipped with the text.
        if (!Why.isEmpty()) {
            Why = QStringLiteral("the fixture could not be made: ") + Why;
        }
    }
    // Also runs when the start failed. The pointer is reset so that nothing can reach the stopped
    // server through it.
    static void TearDownTestSuite()
    {
        delete Cluster;
        Cluster = nullptr;
    }
    void SetUp() override
    {
        // The destination is made first, then the two reasons to skip are looked at: no usable
        // server, or no ODBC driver for this case.
        TADOImportTest::SetUp();
        if (!Why.isEmpty()) {
            GTEST_SKIP() << "PostgreSQL import tests skipped: " << Why.toStdString();
        }
        if (OdbcTestSources::DriverPath(Driver()).isEmpty()) {
            GTEST_SKIP() << "the PostgreSQL ODBC driver " << Driver().toStdString() << " is not installed";
        }
    }

    // The driver of the case: the Unicode one, or the ANSI one, which hands over no wide characters.
    QString Driver() const
    {
        // Hides the inherited Driver(), which returns the SQLite library: within this class the
        // name means the file of the ODBC driver. The choice hangs on the "_ansi" ending that
        // PostgresCases adds to a case's name, so the two must change together.
        return std::string_view(GetParam().Name).ends_with("_ansi") ? QStringLiteral("psqlodbca.so")
                                                                    : QStringLiteral("psqlodbcw.so");
    }
    QString ConnectionString() const { return Cluster->ConnectionString(Driver()); }

    // Static because the suite's tests share one server, while each test has its own fixture
    // object.
    static inline TPostgresCluster *Cluster = nullptr;
    // Empty means the server is running and holds the fixture. Otherwise it is the reason shown
    // for skipping.
    static inline QString Why;
};

// Imports the whole server without a filter, so the list of tables below is exact.
TEST_P(TPostgresImportTest, ImportsTwoSchemasKeysIndexesAndExactValues)
{
    // A SQLite file has no schemas, so the schema becomes a prefix of the table's name. SQLite
    // ignores the case of ASCII letters in names, so alpha.items would meet Alpha.items and takes
    // the suffix "_2".
    const QStringList log = Import(ConnectionString());
    // The two decimal columns come back in quotes, as text: 1234567890123456.78 has 18 significant
    // digits, more than a double keeps. Even -0.01 is text there, since the column decides and not
    // the single value. The boolean arrives as 1 or 0 and the bytes as a blob.
    ExpectRows({
        // Same-named tables of several schemas keep apart, also where only letter
        // case tells them apart ("Alpha" comes first in the source's order).
        {QStringLiteral("select name from sqlite_master where type = 'table' order by name"),
         {QStringLiteral("Alpha.items"), QStringLiteral("alpha.items_2"), QStringLiteral("alpha.odd;*/"),
          QStringLiteral("beta.items")}},
        {QStringLiteral("select quote(x)||'|'||quote(y)||'|'||quote(\"na\"\"me]\") from \"alpha.items_2\" order by x"),
         {QStringLiteral("1|2|'a\"b]c'"), QStringLiteral("3|1|NULL")}},
        {QStringLiteral("select quote(id)||'|'||quote(label) from \"beta.items\""),
         {QStringLiteral("9007199254740993|'beta'")}},
        {QStringLiteral("select quote(v) from \"Alpha.items\""), {QStringLiteral("7")}},
        {KeyQuery(QStringLiteral("alpha.items_2")), {QStringLiteral("y,x")}},
        {IndexQuery(QStringLiteral("alpha.odd;*/")), {QStringLiteral("u;desc|1|big|1")}},
        // Index names are one namespace in a SQLite file: the second "lbl" takes its table's name.
        {IndexQuery(QStringLiteral("alpha.items_2")), {QStringLiteral("lbl|0|na\"me]|0")}},
        {IndexQuery(QStringLiteral("beta.items")), {QStringLiteral("beta.items_lbl|0|label|0")}},
        {QStringLiteral("select quote(id)||'|'||quote(n18)||'|'||quote(n28)||'|'||quote(ts)||'|'||quote(d)||'|'||"
                        "quote(u)||'|'||quote(b)||'|'||quote(bin)||'|'||quote(big)||'|'||length(long)||'|'||quote(r) "
                        "from \"alpha.odd;*/\" order by id"),
         {QStringLiteral("1|'1234567890123456.78'|'123456789012345678.0123456789'|'2024-02-29 13:45:56.123456'|"
                         "'2024-01-02'|'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'|1|X'00FF10'|9007199254740993|50001|0.1"),
          QStringLiteral("2|'-0.01'|'0.0000000001'|NULL|NULL|NULL|0|X''|-9007199254740993|0|NULL")}},
        {QStringLiteral("select long = %1 from \"alpha.odd;*/\" where id = 1").arg(Literal(LongText)),
         {QStringLiteral("1")}},
    });
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Table alpha.items is imported as alpha.items_2: an earlier table of this import has that name")))
        << log.join(u'\n').toStdString();
    // Regression: the ANSI driver refused every wide-character read ("[07006] Received an unsupported
    // type"); its text is read as its own characters, which later connections through it know at once.
    Odbc::TConnection probe;
    // A new connection that has read nothing yet, so its answer can only come from what was
    // learned before about this driver.
    probe.Connect(ConnectionString());
    EXPECT_EQ(probe.NarrowText(), Driver() == QLatin1String("psqlodbca.so"));
}

// First checks the renamed columns in the imported table and the log, then runs the same import
// through the user's command to see that the renaming is also told in a message.
TEST_P(TPostgresImportTest, RenamesColumnsWhoseNamesDifferOnlyInLetterCaseAndSaysSo)
{
    // Regression: "duplicate column name: a" failed the whole import. A new
    // name is never one a later column has of its own; the key and the index
    // follow their column.
    ASSERT_EQ(Cluster->Run(QStringLiteral(
                  "drop table if exists public.cased; create table public.cased(a int, \"A\" text primary key, "
                  "a_2 int, \"\u00c9t\u00e9\" int, \"\u00e9t\u00e9\" int);"
                  "create index cased_upper on public.cased(\"A\", a);"
                  "insert into public.cased values(1, 'one', 2, 3, 4), (5, 'five', 6, 7, 8);")),
              QString());
    const QStringList log = Import(ConnectionString(), {QStringLiteral("public.cased")});
    // The name A clashes with a, as SQLite ignores ASCII letter case. A_2 is not free either,
    // because the table has an a_2 of its own further on, so A becomes A_3. The primary key and
    // the index have to name A_3 as well.
    ExpectRows({
        {QStringLiteral("select group_concat(name, ',') from pragma_table_info('public.cased')"),
         {QStringLiteral("a,A_3,a_2,\u00c9t\u00e9,\u00e9t\u00e9")}},
        {QStringLiteral("select a || '|' || A_3 || '|' || a_2 || '|' || \"\u00c9t\u00e9\" || '|' || "
                        "\"\u00e9t\u00e9\" from \"public.cased\" order by a"),
         {QStringLiteral("1|one|2|3|4"), QStringLiteral("5|five|6|7|8")}},
        {KeyQuery(QStringLiteral("public.cased")), {QStringLiteral("A_3")}},
        {IndexQuery(QStringLiteral("public.cased")),
         {QStringLiteral("cased_upper|0|A_3|0"), QStringLiteral("cased_upper|0|a|0")}},
    });
    EXPECT_TRUE(log.contains(QStringLiteral("Column A of table public.cased is imported as A_3: an earlier column of "
                                            "the table has that name")))
        << log.join(u'\n').toStdString();
    // SQLite folds the letter case of ASCII letters alone: these two names are two columns there as they are.
    EXPECT_EQ(log.filter(QStringLiteral("is imported as")).size(), 1) << log.join(u'\n').toStdString();

    // The tree's import command tells the user in a message once the import is done.
    RegisterUxGuideService();
    // Answers the dialogs that go through the dialog services. The answers are queued before the
    // import starts, as it asks for them while ImportTables is running.
    TScriptedDialogs dialogs;
    dialogs.Register();
    dialogs.AnswerSelectFields({QStringLiteral("public.cased")});
    // Removes the result of the first import, so the count at the end can only come from the
    // second.
    FDest.Execute(QStringLiteral("drop table \"public.cased\""));
    TModalScript script;
    // Each step handles one modal window, in the order the windows open: the connection editor
    // first, the closing message second. Both run from inside ImportTables, so they have to be set
    // up before that call.
    script.Then([&](QWidget &ADialog) {
        auto *editor = qobject_cast<TfrmConnEdit *>(&ADialog);
        ASSERT_NE(editor, nullptr);
        editor->FConnectionStringEdit->SetText(ConnectionString());
        editor->FOKButton->click();
    });
    QString told;
    script.Then([&](QWidget &ADialog) {
        auto *message = qobject_cast<TMessageForm *>(&ADialog);
        ASSERT_NE(message, nullptr);
        // The text is copied before the window closes, since the label goes away with it.
        told = message->findChild<TKorrinLabel *>(QStringLiteral("Message"))->Caption();
        message->close();
    });
    TOdbcImportService service;
    EXPECT_TRUE(service.ImportTables(&FDest));
    // No step left over means that both windows really opened. Without this check a message that
    // never came would show only as an empty text.
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(told, QStringLiteral("Some names of the data source were imported as others:\n\nColumn A of table "
                                   "public.cased is imported as A_3: an earlier column of the table has that name"));
    EXPECT_EQ(Rows(QStringLiteral("select count(A_3) from \"public.cased\"")), QStringList{QStringLiteral("2")});
    // The registrations reach beyond this test, while the scripted dialogs end with it, so they
    // are taken back before the next test runs.
    ClearServiceFactories();
    DoneUxGuideService();
    EXPECT_EQ(Cluster->Run(QStringLiteral("drop table public.cased;")), QString());
}

// Row 97 carries 'x97' 300 times, 900 characters, and row 178 carries 1500 bytes of B2, as 178 is
// B2 in hex. The null rule is tested first, so row 679, which is 7 * 97, has no text at all.
TEST_P(TPostgresImportTest, ReadsBlocksOfRowsWithTheirLongValuesWhole)
{
    // More rows than one read brings; here and there a text or bytes longer
    // than what a read holds of them, and nulls, inside and across reads.
    ASSERT_EQ(Cluster->Run(QStringLiteral(
                  "drop table if exists public.blocks; create table public.blocks(id int primary key, t text, b bytea);"
                  "insert into public.blocks select i, case when i % 7 = 0 then null when i % 97 = 0 then "
                  "repeat('x' || i, 300) else 'r' || i end, case when i % 5 = 0 then null when i % 89 = 0 then "
                  "decode(repeat(lpad(to_hex(i % 256), 2, '0'), 1500), 'hex') else decode(lpad(to_hex(i), 8, '0'), "
                  "'hex') end from generate_series(1, 1300) i;")),
              QString());
    Import(ConnectionString(), {QStringLiteral("public.blocks")});
    // The query works out each value again in SQLite and counts the rows that agree, so a single
    // wrong one gives less than 1300. SQLite has no repeat: hex(zeroblob(300)) is 300 pairs of
    // zeros, and replacing each pair repeats the text. The comparison with "is" also holds for two
    // nulls.
    ExpectRows({
        {QStringLiteral("select count(*) from \"public.blocks\" where t is (case when id % 7 = 0 then null when id % "
                        "97 = 0 then replace(hex(zeroblob(300)), '00', 'x' || id) else 'r' || id end) and case when "
                        "id % 5 = 0 then b is null when id % 89 = 0 then typeof(b) = 'blob' and hex(b) = "
                        "replace(hex(zeroblob(1500)), '00', printf('%02X', id % 256)) else typeof(b) = 'blob' and "
                        "hex(b) = printf('%08X', id) end"),
         {QStringLiteral("1300")}},
    });
    EXPECT_EQ(Cluster->Run(QStringLiteral("drop table public.blocks;")), QString());
}

// Each column takes its value by the row number modulo the length of its list. The lists differ in
// length, so the same value meets different neighbours and turns up at changing places in the
// blocks. The server's own text of every row is the reference.
TEST_P(TPostgresImportTest, ReadsDatesAndTimesAsTheServerPrintsThem)
{
    // Regression: the driver's date structures turned '5874897-12-31' into
    // '5874-00-00', infinity into '9999-12-31 23:59:59', and dropped the
    // offsets. Values recur across several blocks, inside a block as well as
    // at its start.
    ASSERT_EQ(
        Cluster->Run(QStringLiteral(
            "drop table if exists public.dates; create table public.dates(id int primary key, ts timestamp, "
            "t3 timestamp(3), tz timestamptz, d date, tm time, ttz timetz, iv interval);"
            "insert into public.dates select i, (array['2024-02-29 13:45:56.123456', '2024-01-01 00:00:00.120000', "
            "'0001-01-01 00:00:00.000001', '9999-12-31 23:59:59.999999', '4713-01-01 00:00:00 BC', "
            "'0001-01-01 BC', '10000-01-01', '294276-12-31 23:59:59', 'infinity', '-infinity', "
            "'1999-12-31 23:59:59.5', '2000-' || to_char(current_date, 'MM-DD') || ' 12:00:00.01', null])"
            "[1 + i % 13]::timestamp, (array['2024-01-01 00:00:00.12', '2024-01-01', '2024-01-01 00:00:00.001', "
            "null])[1 + i % 4]::timestamp(3), (array['2024-02-29 13:45:56.123456+02', '2024-01-01 00:00:00+00', "
            "'infinity', '-infinity', '4713-01-01 12:00:00+05:30 BC', null])[1 + i % 6]::timestamptz, "
            "(array['2024-01-02', '0001-01-01', '4713-01-01 BC', '0001-01-01 BC', '10000-01-01', 'infinity', "
            "'-infinity', '5874897-12-31', '2000-' || to_char(current_date, 'MM-DD'), null])[1 + i % 10]::date, "
            "(array['13:45:56.123456', '00:00:00', '23:59:59.999999', '24:00:00', null])[1 + i % 5]::time, "
            "(array['13:45:56.5+05:30', '00:00:00-12', null])[1 + i % 3]::timetz, "
            "(array['1 year 2 mons 3 days 04:05:06.7', '-00:00:01', null])[1 + i % 3]::interval "
            "from generate_series(1, 1300) i;")),
        QString());
    Import(ConnectionString(), {QStringLiteral("public.dates")});
    // Built from the server's answer in the form the SQLite query returns it, so that both sides
    // can be compared as plain lists of strings.
    QStringList expected;
    for (const QString &line : Cluster->Rows(QStringLiteral("select id, ts, t3, tz, d, tm, ttz, iv from public.dates "
                                                            "order by id"))) {
        QStringList row;
        // The split is possible because none of these dates, times and intervals contains a '|'.
        const QStringList values = line.split(u'|');
        for (qsizetype i = 0; i < values.size(); ++i) {
            // The id is an integer and NULL a keyword, so quote() shows both bare. Every other
            // value must have arrived as text and is therefore expected in quotes.
            row << (values.at(i) == QLatin1String("NULL") || i == 0 ? values.at(i) : Literal(values.at(i)));
        }
        expected << row.join(u'|');
    }
    // Makes sure the reference is complete: two lists that are both too short would otherwise pass
    // as equal.
    ASSERT_EQ(expected.size(), 1300);
    // Pins four rows of the reference itself to fixed texts, so the comparison below does not rest
    // on the server's settings alone. Row 4 takes the fifth value of ts and tz: 12:00 at offset
    // +05:30 is printed as 06:30:00+00.
    ASSERT_EQ(expected.mid(3, 4),
              QStringList({QStringLiteral("4|'4713-01-01 00:00:00 BC'|'2024-01-01 00:00:00.12'|'4713-01-01 "
                                          "06:30:00+00 BC'|'10000-01-01'|NULL|'00:00:00-12'|'-00:00:01'"),
                           QStringLiteral("5|'0001-01-01 00:00:00 BC'|'2024-01-01 00:00:00'|NULL|'infinity'|"
                                          "'13:45:56.123456'|NULL|NULL"),
                           QStringLiteral("6|'10000-01-01 00:00:00'|'2024-01-01 00:00:00.001'|'2024-02-29 "
                                          "11:45:56.123456+00'|'-infinity'|'00:00:00'|'13:45:56.5+05:30'|'1 year 2 "
                                          "mons 3 days 04:05:06.7'"),
                           QStringLiteral("7|'294276-12-31 23:59:59'|NULL|'2024-01-01 00:00:00+00'|'5874897-12-31'|"
                                          "'23:59:59.999999'|'00:00:00-12'|'-00:00:01'")}));
    // Compares all 1300 rows at once. quote() shows a value that arrived as a number or as NULL
    // instead of text.
    EXPECT_EQ(Rows(QStringLiteral("select quote(id)||'|'||quote(ts)||'|'||quote(t3)||'|'||quote(tz)||'|'||quote(d)"
                                  "||'|'||quote(tm)||'|'||quote(ttz)||'|'||quote(iv) from \"public.dates\" order by "
                                  "id")),
              expected);
    EXPECT_EQ(Cluster->Run(QStringLiteral("drop table public.dates;")), QString());
}

// SQLite has no NaN and would store one as NULL, so NaN and the infinities arrive as words. An
// INTEGER or REAL column keeps such a word as text, because it does not look like a number.
TEST_P(TPostgresImportTest, KeepsNaNInfinityMoneyAndWholeNumbersExactly)
{
    // Regression: NaN became 0 in numeric(p,0) columns and NULL in reals,
    // money arrived as a double, and numeric(16..18,0) went to TEXT columns.
    ASSERT_EQ(Cluster->Run(QStringLiteral(
                  "drop table if exists public.numbers; create table public.numbers(id int primary key, "
                  "n10 numeric(10,0), n18 numeric(18,0), n12 numeric(12,2), nu numeric, f4 real, f8 float8, m money);"
                  "insert into public.numbers values"
                  "(1, 'NaN', 'NaN', 'NaN', 'NaN', 'NaN', 'NaN', '92233720368547758.07'),"
                  "(2, 123, 999999999999999999, 1234.56, 'Infinity', 'Infinity', '-Infinity', '-92233720368547758.08'),"
                  "(3, -5, -999999999999999999, -0.01, 0.1, 1.5, 0.1, 0.01);")),
              QString());
    Import(ConnectionString(), {QStringLiteral("public.numbers")});
    // Whole numbers of up to 18 digits fit SQLite's 64-bit integers, so n18 is INTEGER. Money
    // stays text, as 92233720368547758.07 has 19 digits. A numeric without a precision is text
    // too, hence '0.1' in quotes beside the plain 0.1 of the double. The typeof pairs show text
    // for the NaN row and numbers for the others.
    ExpectRows({
        {QStringLiteral("select group_concat(name || ' ' || type, ', ') from pragma_table_info('public.numbers') "
                        "where name in ('n10', 'n18', 'm')"),
         {QStringLiteral("n10 INTEGER, n18 INTEGER, m TEXT")}},
        {QStringLiteral("select quote(n10)||'|'||quote(n18)||'|'||quote(n12)||'|'||quote(nu)||'|'||quote(f4)||'|'||"
                        "quote(f8)||'|'||quote(m)||'|'||typeof(n18)||typeof(n12) from \"public.numbers\" order by id"),
         {QStringLiteral("'NaN'|'NaN'|'NaN'|'NaN'|'NaN'|'NaN'|'92233720368547758.07'|texttext"),
          QStringLiteral("123|999999999999999999|1234.56|'Infinity'|'Infinity'|'-Infinity'|'-92233720368547758.08'|"
                         "integerreal"),
          QStringLiteral("-5|-999999999999999999|-0.01|'0.1'|1.5|0.1|'0.01'|integerreal")}},
    });
    EXPECT_EQ(Cluster->Run(QStringLiteral("drop table public.numbers;")), QString());
}

// Ends the import in three ways while the reading thread is at work: a source failure that undoes
// all, one that skips the table, and a stop by the user.
TEST_P(TPostgresImportTest, EndsTheReadingThreadOnASourceFailureOrAStopWithNothingHalfImported)
{
    // Rows are read ahead while earlier ones are inserted. A row policy that
    // fails at row 15000 fails the source's read midway, where a cursor reads
    // the rows as they are fetched.
    ASSERT_EQ(Cluster->Run(QStringLiteral(
                  "drop table if exists public.unreadable; drop role if exists reader; create role reader login;"
                  "create table public.unreadable(id int primary key, v text);"
                  "insert into public.unreadable select i, 'value ' || i from generate_series(1, 20000) i;"
                  "create or replace function public.readable(i int) returns boolean language plpgsql as $$ begin "
                  "if i = 15000 then raise exception 'row % is unreadable', i; end if; return true; end $$;"
                  "alter table public.unreadable enable row level security;"
                  "create policy everything on public.unreadable for select using (public.readable(id));"
                  "grant select on public.unreadable to reader; grant usage on schema beta to reader;"
                  "grant select on beta.items to reader;")),
              QString());
    // Logs in as reader because a superuser is not subject to row policies and would read row
    // 15000 without an error. The cursor brings 100 rows at a time, so earlier rows have arrived
    // when the failing one is reached. The options are appended directly, as the connection string
    // ends with a semicolon.
    const QString connectionString =
        ConnectionString().replace(QStringLiteral("Uid=postgres"), QStringLiteral("Uid=reader")) +
        QStringLiteral("UseDeclareFetch=1;Fetch=100;");
    struct TCase {
        const char *Name;
        bool ContinueOnError;
        // Stops the import at this row of the failing table; 0: never.
        std::int64_t StopAt;
        // Part of the expected error's text. Empty means that Execute must return without
        // throwing.
        QString Error;
        // The start of a line the log must contain.
        QString LogLine;
        // The tables in the destination afterwards. The failing table is in none of these lists.
        QStringList Tables;
    };
    // A stop by the user rolls back like a failure but raises no error, which is why the third
    // case has a log line and no error text.
    const TCase cases[] = {
        {"failure rolls back",
         false,
         0,
         QStringLiteral("row 15000 is unreadable"),
         QStringLiteral("The import was rolled back; the destination is as it was."),
         {}},
        {"failure skips the table",
         true,
         0,
         QString(),
         QStringLiteral("Skipped unreadable: "),
         {QStringLiteral("beta.items")}},
        {"stop with the reader ahead",
         false,
         1,
         QString(),
         QStringLiteral("The import was rolled back; the destination is as it was."),
         {}},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        // The case that skips the failing table leaves this one behind. It must be gone before the
        // next case, which expects an empty destination.
        FDest.Execute(QStringLiteral("drop table if exists \"beta.items\""));
        const auto run = PrepareImport(connectionString);
        TADOMetadata &metadata = run->Metadata;
        TADOToSQLiteDb &service = run->Service;
        service.Options().SetDropDestination(true);
        service.Options().SetContinueOnError(test.ContinueOnError);
        // The failing table goes first. In the skipping case the second one can then only be
        // imported if the source's connection is free again after the failed read.
        service.Options().AddObjectOption(
            metadata.FindSourceTable(QStringLiteral("public"), QStringLiteral("unreadable")));
        service.Options().AddObjectOption(metadata.FindSourceTable(QStringLiteral("beta"), QStringLiteral("items")));
        for (const std::unique_ptr<TObjectOption> &option : service.Options().ObjectOptions()) {
            ASSERT_NE(option->Source(), nullptr);
        }
        QStringList log;
        service.OnLog = [&](TDataMigrationService *, const QString &AText) { log << AText; };
        std::int64_t rows = 0;
        // With StopAt 1 the call before the first table counts as 1 and does not stop. The call
        // after the first inserted row makes it 2 and does, with nearly all of the 20000 rows
        // still unread or waiting.
        service.OnCheckAbort = [&](TDataMigrationService *, bool &AAborted) {
            // Called once per table before its steps and once per inserted row.
            AAborted = AAborted || (test.StopAt > 0 && ++rows > test.StopAt);
        };
        QString error;
        try {
            service.Execute();
        } catch (const ECustomException &failure) {
            error = failure.Message();
        }
        // Needed beside the next check, because every text contains the empty string: an
        // unexpected error would pass there unnoticed.
        EXPECT_EQ(error.isEmpty(), test.Error.isEmpty()) << error.toStdString();
        EXPECT_TRUE(error.contains(test.Error)) << error.toStdString();
        // When the table is skipped, the line must also name row 15000, so that the reason given
        // is the source's own failure. The two rollback cases only have to match the beginning.
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString &ALine) {
            return ALine.startsWith(test.LogLine) &&
                   (!test.ContinueOnError || ALine.contains(QLatin1String("row 15000")));
        })) << log.join(u'\n').toStdString();
        EXPECT_EQ(service.Aborted(), test.StopAt > 0);
        EXPECT_EQ(Rows(QStringLiteral("select name from sqlite_master where type = 'table' order by name")),
                  test.Tables);
        if (test.Tables.contains(QStringLiteral("beta.items"))) {
            // The source's connection is read again once the reading thread has ended.
            EXPECT_EQ(Rows(QStringLiteral("select quote(id) || '|' || quote(label) from \"beta.items\"")),
                      QStringList{QStringLiteral("9007199254740993|'beta'")});
        }
        EXPECT_FALSE(FDest.InTransaction());
    }
    // The order matters to the server: the table's policy uses the function, so the table goes
    // first, and a role cannot be dropped while it still holds privileges.
    EXPECT_EQ(Cluster->Run(QStringLiteral("drop table public.unreadable; drop function public.readable(int);"
                                          "revoke all on beta.items from reader; revoke all on schema beta from reader;"
                                          "drop role reader;")),
              QString());
}

TEST_P(TPostgresImportTest, ReadsThroughAServerCursorUnlessTheConnectionSaysHowToFetch)
{
    // By default the driver receives a whole result into memory before its
    // first row: a large table would exhaust it. What the other sessions of
    // the server run while the first rows are inserted tells how the rows are read.
    ASSERT_EQ(Cluster->Run(QStringLiteral("drop table if exists public.many; create table public.many(id int primary "
                                          "key, v text); insert into public.many select i, 'value ' || i from "
                                          "generate_series(1, 30000) i; drop role if exists single; create role "
                                          "single login connection limit 1; grant select on public.many to single;")),
              QString());
    // The database is taken out of the connection string so that the data sources below supply it
    // along with their fetch setting.
    const QString withoutFetch = ConnectionString().replace(QStringLiteral("Database=postgres;"), QString());
    // A file DSN that turns the cursor off. The import has to respect the setting there just as in
    // the connection string.
    const QString fileDsn =
        FFolder.WriteFile(QStringLiteral("nofetch.dsn"), "[ODBC]\nDatabase=postgres\nUseDeclareFetch=0\n");
    // A data source of the user's own odbc.ini, the file ODBCINI names.
    FFolder.WriteFile(QStringLiteral(".odbc.ini"),
                      QStringLiteral("[tessaly_nofetch]\nDriver=%1\nDatabase=postgres\nUseDeclareFetch=0\n")
                          .arg(OdbcTestSources::DriverPath(QStringLiteral("psqlodbcw.so")))
                          .toUtf8());
    // An unset variable and an empty one are different things, so the old state is kept as an
    // optional and put back exactly.
    const std::optional<QByteArray> ini =
        qEnvironmentVariableIsSet("ODBCINI") ? std::optional(qgetenv("ODBCINI")) : std::nullopt;
    qputenv("ODBCINI", FFolder.FilePath(QStringLiteral(".odbc.ini")).toUtf8());
    // A guard and not a last statement, because a failing ASSERT leaves the test early and the
    // variable belongs to the whole process.
    const auto restoreIni = qScopeGuard([&] { ini ? qputenv("ODBCINI", *ini) : qunsetenv("ODBCINI"); });
    // Everything in front of "Server=" is cut off, so that the driver comes from the data source's
    // own entry.
    const QString namedDsn =
        QStringLiteral("DSN=tessaly_nofetch;") + withoutFetch.mid(withoutFetch.indexOf(QLatin1String("Server=")));
    struct TCase {
        const char *Name;
        QString ConnectionString;
        // Whether the rows are expected to come through FETCH statements.
        bool Cursor;
    };
    // Only the first case leaves the choice to the import, which then uses a cursor. Three cases
    // turn it off themselves, each in another place. In the last, the role may have one connection
    // at a time and the source already holds it.
    const TCase cases[] = {
        {"the driver's default", ConnectionString(), true},
        {"the user's own setting", ConnectionString() + QStringLiteral("UseDeclareFetch=0;"), false},
        {"the user's file DSN", withoutFetch + QStringLiteral("FILEDSN=") + fileDsn + QLatin1Char(';'), false},
        {"the user's data source", namedDsn, false},
        // The rows are then read the driver's default way.
        {"a second connection refused",
         ConnectionString().replace(QStringLiteral("Uid=postgres"), QStringLiteral("Uid=single")), false},
    };
    // A session of its own to watch the others with. It logs in as the superuser, who is shown the
    // query text of every role.
    Odbc::TConnection monitor;
    monitor.Connect(ConnectionString());
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        const auto run = PrepareImport(test.ConnectionString);
        TADOMetadata &metadata = run->Metadata;
        TADOToSQLiteDb &service = run->Service;
        service.Options().SetDropDestination(true);
        service.Options().AddObjectOption(metadata.FindSourceTable(QStringLiteral("public"), QStringLiteral("many")));
        QStringList seen;
        // Looks only once, at the first report from row 10000 on, when up to 20000 rows are still
        // to come and the reading is under way. Once seen has an entry, later reports return at
        // once.
        service.OnTableProgress = [&](TDataMigrationService *, const QString &, std::int64_t ARecords, std::int64_t) {
            if (!seen.isEmpty() || ARecords < 10000) {
                return;
            }
            Odbc::TStatement activity(monitor);
            // Lists the state and latest statement of each client session except this one, so the
            // reading connection is among them whichever it is.
            activity.ExecDirect(
                QStringLiteral("select state || ': ' || query from pg_stat_activity where backend_type = 'client "
                               "backend' and pid <> pg_backend_pid() order by pid"));
            while (activity.Fetch()) {
                // The white space is folded, so a statement spread over several lines still fits
                // the pattern below.
                seen << activity.Text(1).value_or(QString()).simplified();
            }
        };
        service.Execute();
        ASSERT_FALSE(seen.isEmpty());
        // The driver may send a savepoint in front of each fetch.
        const QRegularExpression fetch(QStringLiteral("(: |;) *fetch "), QRegularExpression::CaseInsensitiveOption);
        // The pattern wants fetch right after the state or after a semicolon, as in "active: fetch
        // 100 in ..." or "...;fetch 100 in ...". The word inside some other statement does not
        // count.
        const bool cursor =
            std::any_of(seen.begin(), seen.end(), [&](const QString &AQuery) { return AQuery.contains(fetch); });
        EXPECT_EQ(cursor, test.Cursor) << seen.join(u'\n').toStdString();
        // Whatever the import adds for its own reading must not show in the source's connection
        // string, which has to stay as the user gave it.
        EXPECT_EQ(run->Source.Connection().ConnectionString(), test.ConnectionString);
        // The sum of 1 to 30000 is 30000 * 30001 / 2 = 450015000. The greatest v is "value 9999"
        // because text is compared character by character, and 9 comes after the 3 of 30000.
        EXPECT_EQ(Rows(QStringLiteral("select count(*) || '|' || sum(id) || '|' || max(v) from \"public.many\"")),
                  QStringList{QStringLiteral("30000|450015000|value 9999")});
    }
    EXPECT_EQ(Cluster->Run(QStringLiteral("drop table public.many; drop role single;")), QString());
}

TEST_P(TPostgresImportTest, AsksNothingOfATableItCannotOpen)
{
    // A name holding a quote character is tried in one quoting style only.
    TADODatabase database;
    database.Connection().SetConnectionString(ConnectionString());
    database.SetConnected(true);
    // After the refusal the quote characters are still the pair of double quotes, and counting the
    // missing table's rows gives 0 without an exception. The last count, 2, shows that the
    // connection still works.
    EXPECT_THROW(database.OpenTableIntf(QStringLiteral("alpha"), QStringLiteral("no\"such")), EOdbcError);
    EXPECT_EQ(database.QuoteChars(), QStringLiteral("\"\""));
    EXPECT_EQ(database.GetRecordCount(QStringLiteral("alpha"), QStringLiteral("no\"such")), 0);
    EXPECT_EQ(database.GetRecordCount(QStringLiteral("alpha"), QStringLiteral("odd;*/")), 2);
}

TEST_P(TPostgresImportTest, ShowsTheServersOwnRefusalAndCarriesTheRest)
{
    // Regression: a table the role may not read was tried again in brackets
    // and back quotes, and the last retry's syntax error was shown in place
    // of the server's "permission denied"; a table without columns failed the
    // whole import with a syntax error.
    ASSERT_EQ(Cluster->Run(QStringLiteral("drop table if exists public.secret; drop table if exists public.nocols;"
                                          "drop role if exists nosy; create role nosy login;"
                                          "create table public.secret(v int); create table public.nocols();"
                                          "grant select on public.nocols to nosy; grant usage on schema beta to nosy;"
                                          "grant select on beta.items to nosy;")),
              QString());
    const QString nosy = ConnectionString().replace(QStringLiteral("Uid=postgres"), QStringLiteral("Uid=nosy"));
    {
        // The block ends this connection before the imports below open their own.
        TADODatabase database;
        database.Connection().SetConnectionString(nosy);
        database.SetConnected(true);
        QString refusal;
        // Caught by hand because the text matters. If nothing is thrown, refusal stays empty and
        // the check below fails.
        try {
            database.OpenTableIntf(QStringLiteral("public"), QStringLiteral("secret"));
        } catch (const EOdbcError &error) {
            refusal = error.Message();
        }
        EXPECT_TRUE(refusal.contains(QLatin1String("permission denied for table secret"))) << refusal.toStdString();
        // A table that may not be read counts as 0 rows, and asking leaves the quote characters
        // unchanged.
        EXPECT_EQ(database.GetRecordCount(QStringLiteral("public"), QStringLiteral("secret")), 0);
        EXPECT_EQ(database.QuoteChars(), QStringLiteral("\"\""));
        // A table that is not there is named so, not by the syntax error of another quoting.
        QString missing;
        try {
            database.OpenTableIntf(QStringLiteral("public"), QStringLiteral("nosuch"));
        } catch (const EOdbcError &error) {
            missing = error.Message();
        }
        EXPECT_TRUE(missing.contains(QLatin1String("does not exist"))) << missing.toStdString();
        EXPECT_EQ(database.QuoteChars(), QStringLiteral("\"\""));
    }
    QString error;
    // A table without columns is noted in the log and left out without an error, and the table
    // after it still arrives.
    const QStringList log = Import(nosy, {QStringLiteral("public.nocols"), QStringLiteral("beta.items")}, {}, &error);
    EXPECT_EQ(error, QString());
    EXPECT_TRUE(log.contains(QStringLiteral("Not carried: nocols: the table has no columns, and a SQLite table "
                                            "needs at least one")))
        << log.join(u'\n').toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select quote(id) || '|' || quote(label) from \"beta.items\"")),
              QStringList{QStringLiteral("9007199254740993|'beta'")});
    // The string is still empty from the import above, so whatever it holds now comes from this
    // one.
    Import(nosy, {QStringLiteral("public.secret")}, {}, &error);
    EXPECT_TRUE(error.contains(QLatin1String("permission denied for table secret"))) << error.toStdString();
    // The privileges that were granted to the role go first, as the server refuses to drop a role
    // that still has some.
    EXPECT_EQ(Cluster->Run(QStringLiteral("revoke all on beta.items from nosy; revoke all on schema beta from nosy;"
                                          "drop table public.secret; drop table public.nocols; drop role nosy;")),
              QString());
}

// Goes the user's whole way: a connection string without a password, the question for it, the
// choice of tables and the import. Afterwards it looks at all that was stored.
TEST_P(TPostgresImportTest, AsksForThePasswordAtConnectAndStoresNone)
{
    RegisterUxGuideService();
    TScriptedDialogs dialogs;
    dialogs.Register();
    // Shared with the factory, so the test can read the settings the import wrote.
    auto store = std::make_shared<TMemorySettings>();
    RegisterServiceFactory(std::make_unique<TMemorySettingsFactory>(store));
    const QString withoutPassword =
        ConnectionString().replace(QStringLiteral("Uid=postgres"), QStringLiteral("Uid=secretive"));
    TModalScript script;
    // The only window to handle here is the connection editor. The password and the table choice
    // come from the queued answers below.
    script.Then([&](QWidget &ADialog) {
        auto *editor = qobject_cast<TfrmConnEdit *>(&ADialog);
        ASSERT_NE(editor, nullptr);
        editor->FConnectionStringEdit->SetText(withoutPassword);
        editor->FOKButton->click();
    });
    dialogs.AnswerPassword(QStringLiteral("se;cr}et"));
    dialogs.AnswerSelectFields({QStringLiteral("beta.items")});
    TOdbcImportService service;
    bool imported = false;
    // An exception is turned into a failure here, so that the services registered above are still
    // taken back at the end.
    try {
        imported = service.ImportTables(&FDest);
    } catch (const ECustomException &error) {
        ADD_FAILURE() << error.Message().toStdString();
    }
    EXPECT_TRUE(imported);
    // Both answers were used, so the password was really asked for and the import did not get in
    // without it.
    EXPECT_EQ(dialogs.PendingAnswers(), 0);
    EXPECT_EQ(Rows(QStringLiteral("select quote(id) || '|' || quote(label) from \"beta.items\"")),
              QStringList{QStringLiteral("9007199254740993|'beta'")});
    // The connection string is stored just as it was typed, not in the completed form that was
    // used to connect.
    EXPECT_EQ(store->GetValues(QString::fromLatin1(OdbcImportService::ConnectionStringKey)), withoutPassword);
    // Looks through every value under any key, as the password might have been stored somewhere
    // other than in the connection string.
    for (const QString &value : store->FValues) {
        EXPECT_FALSE(value.contains(QLatin1String("se;cr}et")));
    }
    ClearServiceFactories();
    DoneUxGuideService();
}

// Each library with each of the server's drivers.
const std::vector<TSQLiteLibraryCase> &PostgresCases()
{
    // The cases hold plain pointers to their names, so the strings must live as long as the
    // program: hence a static vector that is never changed. It has to be built before the cases
    // and has names for two libraries; a third would need its own entry.
    static const std::vector<std::string> names = {std::string(SQLiteLibraryCases().at(0).Name) + "_ansi",
                                                   std::string(SQLiteLibraryCases().at(1).Name) + "_ansi"};
    static const std::vector<TSQLiteLibraryCase> cases = [] {
        std::vector<TSQLiteLibraryCase> all;
        // Puts each library's case next to its twin for the ANSI driver. The twin differs only in
        // its name, and that name is what Driver() looks at.
        for (size_t i = 0; i < SQLiteLibraryCases().size(); ++i) {
            all.push_back(SQLiteLibraryCases().at(i));
            TSQLiteLibraryCase ansi = SQLiteLibraryCases().at(i);
            ansi.Name = names.at(i).c_str();
            all.push_back(ansi);
        }
        return all;
    }();
    return cases;
}

// Written out because the cases are this suite's own list. The name becomes part of the test's
// name, so it must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Library, TPostgresImportTest, ::testing::ValuesIn(PostgresCases()),
                         [](const ::testing::TestParamInfo<TSQLiteLibraryCase> &AInfo) {
                             return std::string(AInfo.param.Name);
                         });
