// SPDX-License-Identifier: GPL-3.0-or-later
// The import of a 1,000,000-row PostgreSQL table through the ODBC data source
// (TADOToSQLiteDb over the PostgreSQL Unicode ODBC driver, into a fresh
// database file on the bundled library) against two references in runs of
// their own. The floor (goal: at most 1.2): what any program pays through the
// same driver, a plain loop that fetches the rows with bound columns, an array
// of rows a fetch through the same server cursor, on a thread of its own as
// the import's, with the import's casts (the timestamp asked for as the
// server's text) and text bound as wide characters, and inserts them through
// one prepared statement of the bundled library in one transaction, text as
// UTF-16 as the import writes it. Wall and whole-process CPU time are reported. The road
// between the two tools: psql's "COPY ... TO STDOUT" as CSV piped into the
// sqlite3 shell's ".import" of a table created beforehand.
// The rows are read on a thread of their own while the inserts run; most of
// the time is the driver's, on the one thread that can fetch: it parses each
// number, which alone takes longer than the pipeline does. Timestamps come as
// the server's own text (a cast in the SELECT), which the driver passes on
// unparsed, so infinities, years past 9999 and offsets arrive as the server
// prints them.
// The rows come through a server cursor, 8,192 a fetch: about 40 MB at the
// peak where the driver's default of receiving the whole result first held
// 310 MB, for some 5-15 % more time (the server prepares each fetch while the
// fetching thread waits; 2,048 rows a fetch cost more, 32,768 no less). The cluster is the benchmark's
// own, on a private port. Rows: a bigint key, a text, a double, a
// numeric(12,2) and a timestamp with microseconds. subject_peak_mb is this
// process's peak, the subject's: the pipeline runs in processes of its own.
// A third pair holds the import without "Use transaction" (rows committed in
// blocks as it keeps what it did before a stop) against the same import with
// it (goal: at most 2).
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "transfer/Korrin.ADO.Database.h"
#include "transfer/Korrin.ADO.Metadata.h"
#include "transfer/Tessaly.DataMigration.ADOToSQLiteDb.h"

#include "OdbcTestSources.h"

#include "sql/Korrin.SQLite3.Parser.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "Ratio.h"
#include "Rounds.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const qint64 Rows = BenchRatio::EnvRows("TESSALY_BENCH_ODBC_ROWS", 1000000);

// Rows a fetch of the floor, as the import's own reads.
constexpr int FloorArrayRows = 512;
// Room for a name and a timestamp's text.
constexpr int FloorTextChars = 64;

void CheckOdbc(SQLRETURN AResult, SQLSMALLINT AType, SQLHANDLE AHandle, const char *AWhat)
{
    if (SQL_SUCCEEDED(AResult)) {
        return;
    }
    SQLCHAR state[8] = {};
    SQLCHAR message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(AType, AHandle, 1, state, &native, message, sizeof message, &length);
    std::fprintf(stderr, "%s: %s %s\n", AWhat, reinterpret_cast<const char *>(state),
                 reinterpret_cast<const char *>(message));
    std::abort();
}

void CheckSQLite(int AResult, const char *AWhat)
{
    if (AResult != SQLITE_OK && AResult != SQLITE_DONE) {
        std::fprintf(stderr, "%s: %d\n", AWhat, AResult);
        std::abort();
    }
}

// A fetch's rows as the floor's reading thread hands them to its inserts.
struct TFloorBlock {
    std::vector<SQLBIGINT> Ids = std::vector<SQLBIGINT>(FloorArrayRows);
    std::vector<SQLWCHAR> Names = std::vector<SQLWCHAR>(size_t(FloorArrayRows) * FloorTextChars);
    std::vector<double> Xs = std::vector<double>(FloorArrayRows);
    std::vector<double> Amounts = std::vector<double>(FloorArrayRows);
    std::vector<SQLWCHAR> Ats = std::vector<SQLWCHAR>(size_t(FloorArrayRows) * FloorTextChars);
    std::vector<SQLLEN> Indicators = std::vector<SQLLEN>(size_t(FloorArrayRows) * 5);
    SQLULEN Rows = 0;
};

// Blocks from the reading thread to the inserting one, at most two waiting, as the import's.
class TFloorQueue {
public:
    void Put(TFloorBlock ABlock)
    {
        std::unique_lock lock(FMutex);
        FRoom.wait(lock, [&] { return FBlocks.size() < 2; });
        FBlocks.push_back(std::move(ABlock));
        FReady.notify_one();
    }
    TFloorBlock Take()
    {
        std::unique_lock lock(FMutex);
        FReady.wait(lock, [&] { return !FBlocks.empty(); });
        TFloorBlock block = std::move(FBlocks.front());
        FBlocks.pop_front();
        FRoom.notify_one();
        return block;
    }

private:
    std::mutex FMutex;
    std::condition_variable FReady;
    std::condition_variable FRoom;
    std::deque<TFloorBlock> FBlocks;
};

// The floor: the table's rows through the driver into ATarget's table t, nothing else, with the import's
// reads: the timestamp asked of the server as text, text bound as wide characters and written as UTF-16,
// rows fetched on a thread of their own while the inserts run.
void FloorImport(const QString &AConnectionString, const QString &ATarget)
{
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    TDLSQLiteDatabase dest;
    dest.SetFileName(ATarget);
    dest.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    sqlite3 *handle = dest.Handle();
    CheckSQLite(driver.sqlite3_exec(handle,
                                    "create table t(id integer primary key, name text, x float, amount float, "
                                    "at datetime); begin",
                                    nullptr, nullptr, nullptr),
                "create");
    sqlite3_stmt *insert = nullptr;
    CheckSQLite(driver.sqlite3_prepare_v2(handle, "insert into t values (?, ?, ?, ?, ?)", -1, &insert, nullptr),
                "prepare");

    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
    QByteArray text = (AConnectionString + QStringLiteral("UseDeclareFetch=1;Fetch=8192;")).toUtf8();
    CheckOdbc(SQLDriverConnect(connection, nullptr, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS, nullptr, 0,
                               nullptr, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, connection, "connect");
    SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement);
    TFloorBlock bound;
    SQLULEN fetched = 0;
    SQLSetStmtAttr(statement, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(FloorArrayRows)), 0);
    SQLSetStmtAttr(statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLLEN *indicator = bound.Indicators.data();
    SQLBindCol(statement, 1, SQL_C_SBIGINT, bound.Ids.data(), sizeof(SQLBIGINT), indicator);
    SQLBindCol(statement, 2, SQL_C_WCHAR, bound.Names.data(), FloorTextChars * sizeof(SQLWCHAR),
               indicator + FloorArrayRows);
    SQLBindCol(statement, 3, SQL_C_DOUBLE, bound.Xs.data(), sizeof(double), indicator + 2 * FloorArrayRows);
    SQLBindCol(statement, 4, SQL_C_DOUBLE, bound.Amounts.data(), sizeof(double), indicator + 3 * FloorArrayRows);
    SQLBindCol(statement, 5, SQL_C_WCHAR, bound.Ats.data(), FloorTextChars * sizeof(SQLWCHAR),
               indicator + 4 * FloorArrayRows);
    QByteArray select("select id, name, x, amount, at::text from t");
    CheckOdbc(SQLExecDirect(statement, reinterpret_cast<SQLCHAR *>(select.data()), SQL_NTS), SQL_HANDLE_STMT, statement,
              "select");
    TFloorQueue queue;
    // An empty block ends the rows.
    std::thread reader([&] {
        for (;;) {
            const SQLRETURN result = SQLFetch(statement);
            if (result == SQL_NO_DATA) {
                break;
            }
            CheckOdbc(result, SQL_HANDLE_STMT, statement, "fetch");
            bound.Rows = fetched;
            queue.Put(bound);
        }
        queue.Put(TFloorBlock{.Rows = 0});
    });
    for (TFloorBlock block = queue.Take(); block.Rows > 0; block = queue.Take()) {
        const auto isNull = [&](int AColumn, SQLULEN ARow) {
            return block.Indicators[size_t(AColumn) * FloorArrayRows + ARow] == SQL_NULL_DATA;
        };
        const auto bindText = [&](int AParameter, int AColumn, const std::vector<SQLWCHAR> &ATexts, SQLULEN ARow) {
            if (isNull(AColumn, ARow)) {
                driver.sqlite3_bind_null(insert, AParameter);
            } else {
                driver.sqlite3_bind_text16(insert, AParameter, &ATexts[ARow * FloorTextChars],
                                           int(block.Indicators[size_t(AColumn) * FloorArrayRows + ARow]),
                                           SQLITE_STATIC);
            }
        };
        for (SQLULEN row = 0; row < block.Rows; ++row) {
            driver.sqlite3_bind_int64(insert, 1, block.Ids[row]);
            bindText(2, 1, block.Names, row);
            isNull(2, row) ? driver.sqlite3_bind_null(insert, 3) : driver.sqlite3_bind_double(insert, 3, block.Xs[row]);
            isNull(3, row) ? driver.sqlite3_bind_null(insert, 4)
                           : driver.sqlite3_bind_double(insert, 4, block.Amounts[row]);
            bindText(5, 4, block.Ats, row);
            CheckSQLite(driver.sqlite3_step(insert), "insert");
            driver.sqlite3_reset(insert);
        }
    }
    reader.join();
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    SQLDisconnect(connection);
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    driver.sqlite3_finalize(insert);
    CheckSQLite(driver.sqlite3_exec(handle, "commit", nullptr, nullptr, nullptr), "commit");
}

enum class TReference { Floor, Pipeline, WithTransaction };

void BM_ImportPostgresTable(benchmark::State &AState, TReference AReference)
{
    if (!SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        std::abort();
    }
    SQLiteMetadata::RegisterSQLiteMetadataClasses();
    InstallHelperParser();
    TPostgresCluster cluster;
    QString why;
    if (!cluster.Start(why)) {
        AState.SkipWithError(("no PostgreSQL cluster: " + why).toStdString().c_str());
        return;
    }
    const QString fixture =
        cluster.Run(QStringLiteral("create table t(id bigint primary key, name text, x double precision, "
                                   "amount numeric(12,2), at timestamp);"
                                   "insert into t select i, 'row number ' || i, i / 7.0, (i % 100000) / 100.0, "
                                   "timestamp '2024-01-01' + i * interval '1.000001 second' "
                                   "from generate_series(1, %1) i;")
                        .arg(Rows));
    if (!fixture.isEmpty()) {
        AState.SkipWithError(fixture.toStdString().c_str());
        return;
    }
    TBenchFolder folder;
    const QString target = folder.FilePath(QStringLiteral("target.db"));
    const auto fresh = [&] {
        for (const char *suffix : {"", "-journal", "-wal"}) {
            QFile::remove(target + QLatin1String(suffix));
        }
    };
    // The import names a table of another schema "schema.name".
    const auto count = [&](const char *ATable) {
        return [&, ATable] {
            TDLSQLiteDatabase check;
            check.SetFileName(target);
            check.Open();
            if (check.QuerySingleValue(QStringLiteral("select count(*) from \"%1\"").arg(QLatin1String(ATable)))
                    .toLongLong() != Rows) {
                std::fprintf(stderr, "%s does not hold the rows\n", ATable);
                std::abort();
            }
        };
    };
    const auto import = [&](bool AUseTransaction) {
        return [&, AUseTransaction] {
            TDLSQLiteDatabase dest;
            dest.SetFileName(target);
            dest.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
            TADODatabase source;
            source.Connection().SetConnectionString(cluster.ConnectionString());
            source.SetConnected(true);
            TADOMetadata metadata;
            metadata.SetDatabase(&source);
            metadata.SetTypeMappings(&dest.TypeMappings());
            metadata.Refresh();
            TADOToSQLiteDb service;
            service.InitGlobalOptions();
            service.SetSourceMetadata(&metadata);
            service.SetDestDatabase(&dest);
            service.Options().SetIncludeConstraints(true);
            service.Options().SetUseTransaction(AUseTransaction);
            service.Options().AddObjectOption(metadata.FindSourceTable(QStringLiteral("public"), QStringLiteral("t")));
            service.Execute();
        };
    };
    if (AReference == TReference::WithTransaction) {
        BenchRatio::TSide subject{fresh, import(false), count("public.t")};
        BenchRatio::TSide reference{fresh, import(true), count("public.t")};
        BenchRatio::Measure(AState, subject, reference, 3);
        return;
    }
    BenchRatio::TSide subject{fresh, import(true), count("public.t")};
    if (AReference == TReference::Floor) {
        BenchRatio::TSide floor{fresh, [&] { FloorImport(cluster.ConnectionString(), target); }, count("t")};
        BenchRatio::Measure(AState, subject, floor, 3);
        return;
    }
    const QString psql = cluster.BinFolder() + QStringLiteral("/psql");
    const QString shell = QString::fromUtf8(BenchPaths::SQLiteShell());
    BenchRatio::TSide reference{
        fresh,
        [&] {
            QProcess create;
            create.start(shell, {QStringLiteral("-batch"), target});
            create.write("create table t(id integer primary key, name text, x float, amount float, at datetime);\n");
            create.closeWriteChannel();
            create.waitForFinished(-1);
            QProcess copy;
            QProcess import;
            copy.setStandardOutputProcess(&import);
            copy.start(psql, {QStringLiteral("-X"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("-p"), QString::number(cluster.Port()), QStringLiteral("-U"),
                              QStringLiteral("postgres"), QStringLiteral("-d"), QStringLiteral("postgres"),
                              QStringLiteral("-c"), QStringLiteral("copy t to stdout (format csv)")});
            import.start(shell, {QStringLiteral("-batch"), target, QStringLiteral(".import --csv /dev/stdin t")});
            copy.waitForFinished(-1);
            import.waitForFinished(-1);
            if (copy.exitCode() != 0 || import.exitCode() != 0) {
                std::fprintf(stderr, "copy %d %s, import %d %s: %s%s\n", copy.exitCode(),
                             qPrintable(copy.errorString()), import.exitCode(), qPrintable(import.errorString()),
                             copy.readAllStandardError().constData(), import.readAllStandardError().constData());
                std::abort();
            }
        },
        count("t")};
    BenchRatio::Measure(AState, subject, reference, 3);
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                AState.counters["subject_peak_mb"] = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
            }
        }
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_ImportPostgresTable, AgainstTheFloor, TReference::Floor)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportPostgresTable, AgainstThePipeline, TReference::Pipeline)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportPostgresTable, WithoutTransactionAgainstWithIt, TReference::WithTransaction)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The program's connections live on its main thread, with an application.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
