// SPDX-License-Identifier: GPL-3.0-or-later
// 100,000 random rows into a 5-column table through the generator, against
// the same count of prepared INSERTs binding the rows of an earlier generator
// run (random keys and all), in the same run on the same kind of table (goal:
// ratio_median at most 1.5). Both sides run inside one savepoint. Rows: TESSALY_RANDOM_BENCH_ROWS (100000).
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "editing/Tessaly.GenerateRandomData.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "Ratio.h"
#include "Rounds.h"

#include <sqlite3.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// One definition for both tables, with %1 taking the table's name, so the two sides write to the
// same columns. The integer primary key is SQLite's rowid, so keys in random order land all over
// the table's tree instead of at its end.
constexpr const char *TableSQL =
    "create table %1(id integer primary key, name varchar(50), amount real, born date, note varchar(20))";

void BM_HundredThousandRandomRows(benchmark::State &AState)
{
    const int rows = int(BenchRatio::EnvRows("TESSALY_RANDOM_BENCH_ROWS", 100000));
    TBenchFolder folder;
    TDLSQLiteDatabase database;
    database.SetFileName(folder.FilePath(QStringLiteral("random.db")));
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
    database.Execute(QString::fromLatin1(TableSQL).arg(QStringLiteral("s")));
    database.Execute(QString::fromLatin1(TableSQL).arg(QStringLiteral("r")));
    // The reference's values: the rows of one generator run, read back.
    struct TRow {
        qint64 Id;
        // Kept as the UTF-8 bytes SQLite hands out, so binding them later needs no conversion from
        // QString inside the reference's run.
        QByteArray Name;
        double Amount;
        QByteArray Born;
        QByteArray Note;
    };
    std::vector<TRow> values;
    {
        TRandomDataGenerator generator(database, QStringLiteral("s"));
        generator.Prepare();
        generator.Run(rows);
        TSQLite3Driver &driver = *database.SQLite3Driver();
        sqlite3_stmt *stmt = nullptr;
        database.PrepareChecked(QStringLiteral("select id, name, amount, born, note from s"), stmt);
        // The bytes are copied at once, because SQLite's pointer holds only until the next step or
        // the finalize.
        const auto text = [&](int AColumn) {
            return QByteArray(reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, AColumn)),
                              driver.sqlite3_column_bytes(stmt, AColumn));
        };
        while (database.Step(stmt) == SQLITE_ROW) {
            values.push_back({driver.sqlite3_column_int64(stmt, 0), text(1), driver.sqlite3_column_double(stmt, 2),
                              text(3), text(4)});
        }
        driver.sqlite3_finalize(stmt);
        // Read back in key order; inserted, as the generator does, in no order.
        std::shuffle(values.begin(), values.end(), std::mt19937_64(20261216));
    }
    // Overwritten by each run of the subject, so the check at the end sees the last run's count.
    int generated = 0;
    const BenchRatio::TSide subject{[&] { database.Execute(QStringLiteral("delete from s")); },
                                    [&] {
                                        // A new generator for each run, so its Prepare is repeated
                                        // with every Run, just as the reference prepares its
                                        // INSERT anew each time.
                                        TRandomDataGenerator generator(database, QStringLiteral("s"));
                                        generator.Prepare();
                                        generated = generator.Run(rows).Generated;
                                    }};
    // The table has to be emptied between runs: the same Ids are inserted again and would break
    // the primary key.
    const BenchRatio::TSide reference{
        [&] { database.Execute(QStringLiteral("delete from r")); },
        [&] {
            TSQLite3Driver &driver = *database.SQLite3Driver();
            // Outside a transaction a savepoint opens one. Without it each INSERT would commit on
            // its own, and the commits would outweigh the inserts.
            database.Execute(QStringLiteral("savepoint reference"));
            sqlite3_stmt *stmt = nullptr;
            database.PrepareChecked(QStringLiteral("insert into r (id, name, amount, born, note) values (?,?,?,?,?)"),
                                    stmt);
            for (const TRow &row : values) {
                // Parameters count from 1 where the columns read above count from 0: Id was column
                // 0 and is bound as 1, Note was column 4 and is bound as 5.
                driver.sqlite3_bind_int64(stmt, 1, row.Id);
                driver.sqlite3_bind_text(stmt, 2, row.Name.constData(), int(row.Name.size()), SQLITE_TRANSIENT);
                driver.sqlite3_bind_double(stmt, 3, row.Amount);
                driver.sqlite3_bind_text(stmt, 4, row.Born.constData(), int(row.Born.size()), SQLITE_TRANSIENT);
                driver.sqlite3_bind_text(stmt, 5, row.Note.constData(), int(row.Note.size()), SQLITE_TRANSIENT);
                database.Step(stmt);
                // A stepped statement must be reset before it can be bound again. The old bindings
                // survive the reset, but all five are replaced for the next row.
                driver.sqlite3_reset(stmt);
            }
            driver.sqlite3_finalize(stmt);
            // Releasing the outermost savepoint commits, so the commit is part of the reference's
            // work.
            database.Execute(QStringLiteral("release savepoint reference"));
        }};
    BenchRatio::Measure(AState, subject, reference, 5);
    AState.counters["rows"] = double(generated);
    // A run with fewer rows would make the ratio look better than it is, so it is reported as an
    // error. With 100000 asked for, 99999 already fails.
    if (generated != rows) {
        AState.SkipWithError("the generator fell short of the rows");
    }
}

} // namespace

// A single iteration, since the function does its own repeating through Measure and its
// preparation already costs a full generator run.
BENCHMARK(BM_HundredThousandRandomRows)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Must come before the benchmarks run, as their database and driver calls go through the
    // library loaded here.
    if (!SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        std::fprintf(stderr, "cannot load %s\n", BenchPaths::BundledSQLite());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
