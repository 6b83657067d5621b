// SPDX-License-Identifier: GPL-3.0-or-later
// 100,000 random rows into a 5-column table through the generator, against
// the same count of prepared INSERTs binding values made beforehand, in the
// same run on the same kind of table (goal: ratio_median at most 1.5). Both
// sides run inside one savepoint. Rows: TESSALY_RANDOM_BENCH_ROWS (100000).
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "editing/Tessaly.GenerateRandomData.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "Ratio.h"
#include "Rounds.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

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
    // The reference's values: the same kinds and sizes the generator makes.
    struct TRow {
        qint64 Id;
        QString Name;
        double Amount;
        QString Born;
        QString Note;
    };
    std::vector<TRow> values;
    values.reserve(std::size_t(rows));
    for (int i = 0; i < rows; ++i) {
        values.push_back({qint64(i), QString(50, QLatin1Char('a' + i % 26)), (i % 1000000) / 100.0,
                          QStringLiteral("2001-02-03"), QString(20, QLatin1Char('b' + i % 24))});
    }
    int generated = 0;
    const BenchRatio::TSide subject{[&] { database.Execute(QStringLiteral("delete from s")); },
                                    [&] {
                                        TRandomDataGenerator generator(database, QStringLiteral("s"));
                                        generator.Prepare();
                                        generated = generator.Run(rows).Generated;
                                    }};
    const BenchRatio::TSide reference{
        [&] { database.Execute(QStringLiteral("delete from r")); },
        [&] {
            TSQLite3Driver &driver = *database.SQLite3Driver();
            database.Execute(QStringLiteral("savepoint reference"));
            sqlite3_stmt *stmt = nullptr;
            database.PrepareChecked(QStringLiteral("insert into r (id, name, amount, born, note) values (?,?,?,?,?)"),
                                    stmt);
            for (const TRow &row : values) {
                const QByteArray name = row.Name.toUtf8();
                const QByteArray born = row.Born.toUtf8();
                const QByteArray note = row.Note.toUtf8();
                driver.sqlite3_bind_int64(stmt, 1, row.Id);
                driver.sqlite3_bind_text(stmt, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
                driver.sqlite3_bind_double(stmt, 3, row.Amount);
                driver.sqlite3_bind_text(stmt, 4, born.constData(), int(born.size()), SQLITE_TRANSIENT);
                driver.sqlite3_bind_text(stmt, 5, note.constData(), int(note.size()), SQLITE_TRANSIENT);
                database.Step(stmt);
                driver.sqlite3_reset(stmt);
            }
            driver.sqlite3_finalize(stmt);
            database.Execute(QStringLiteral("release savepoint reference"));
        }};
    BenchRatio::Measure(AState, subject, reference, 5);
    AState.counters["rows"] = double(generated);
    if (generated != rows) {
        AState.SkipWithError("the generator fell short of the rows");
    }
}

} // namespace

BENCHMARK(BM_HundredThousandRandomRows)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        std::fprintf(stderr, "cannot load %s\n", BenchPaths::BundledSQLite());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
