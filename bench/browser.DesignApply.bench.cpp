// SPDX-License-Identifier: GPL-3.0-or-later
// Applying a column type change from the Design tab against the same rebuild
// written by hand through the library (the bundled one): a table of 1,000,000
// rows with two indexes and a trigger has its column qty changed from INTEGER
// to TEXT. The reference is SQLite's own twelve steps: foreign keys off,
// BEGIN, CREATE the new table, INSERT ... SELECT, DROP the old one, RENAME the
// new one, the two indexes and the trigger, foreign_key_check, COMMIT, foreign
// keys on. The subject is the table designer's apply as the form calls it:
// the check that the table still reads as designed, the plan through the
// change protocol with its checks, the observed outcome, the recorded script
// and the schema model's refresh. Each run starts from a fresh copy of the
// same file, made untimed. Goal: ratio at most 1.3.
#include "BenchPaths.h"
#include "browser/Tessaly.DesignViewModel.h"
#include "schema/Korrin.SQLite3.Editor.Table.h"
#include "schema/Korrin.SQLite3.Metadata.h"

#include "sql/Korrin.SQLite3.Parser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Rtti.h"

#include "Ratio.h"
#include "Rounds.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

const qint64 Rows = BenchRatio::EnvRows("TESSALY_BENCH_DESIGN_ROWS", 1000000);
const int Rounds = int(BenchRatio::EnvRows("TESSALY_BENCH_DESIGN_ROUNDS", 5));

using BenchRatio::Driver;

void RawExec(sqlite3 *ADB, const char *ASQL)
{
    char *message = nullptr;
    if (Driver().sqlite3_exec(ADB, ASQL, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", ASQL, message ? message : "?");
        std::abort();
    }
}

void MakeTemplate(const QString &APath)
{
    sqlite3 *db = nullptr;
    Driver().sqlite3_open(APath.toUtf8().constData(), &db);
    RawExec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL, qty INTEGER, price REAL, note TEXT);"
                "CREATE TABLE log(what TEXT);");
    const QByteArray fill =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO t SELECT i, 'name ' || i, i % 100, i * 0.25, CASE WHEN i % 3 = 0 THEN NULL "
                       "ELSE 'note ' || i END FROM n")
            .arg(Rows)
            .toUtf8();
    RawExec(db, "BEGIN");
    RawExec(db, fill.constData());
    RawExec(db, "CREATE INDEX t_name ON t(name); CREATE INDEX t_qty ON t(qty, price);"
                "CREATE TRIGGER t_ins AFTER INSERT ON t BEGIN INSERT INTO log VALUES (new.name); END;"
                "COMMIT");
    Driver().sqlite3_close(db);
}

void CopyFile(const QString &AFrom, const QString &ATo)
{
    QFile::remove(ATo);
    if (!QFile::copy(AFrom, ATo)) {
        std::abort();
    }
}

// The Design tab's side of one run: the connection, its schema model, the
// table selected and its edited copy with the new type.
struct TDesign {
    TDLSQLiteDatabase Database;
    TDLSQLiteMetadata Model;
    TTessalyDesignViewModel Tab;
    std::unique_ptr<TSQLiteTableInfo> Dest;

    explicit TDesign(const QString &AFile)
    {
        Database.SetFileName(AFile);
        Model.SetDatabase(&Database);
        Database.SetConnected(true);
        auto *source = static_cast<TSQLiteTableInfo *>(Model.FindTable(QStringLiteral("main"), QStringLiteral("t")));
        Tab.SetSourceObject(source);
        Dest = CloneObject(source);
        Tab.TableDesignViewModel()->SetTarget(Dest.get());
        Dest->FieldByName(QStringLiteral("qty"))->SetSQLType(QStringLiteral("TEXT"));
    }
    void Apply()
    {
        TTessalyTableDesignViewModel &designer = *Tab.TableDesignViewModel();
        designer.EditorApply(nullptr, designer.Source(), designer.Target());
        if (Database.QuerySingleValue(QStringLiteral("SELECT type FROM pragma_table_info('t') WHERE name = 'qty'")) !=
            QLatin1String("TEXT")) {
            std::abort();
        }
    }
};

void BM_DesignTypeChange(benchmark::State &AState)
{
    if (!Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        std::abort();
    }
    InstallHelperParser();
    SQLiteMetadata::RegisterSQLiteMetadataClasses();
    QTemporaryDir folder;
    const QString templateFile = folder.filePath(QStringLiteral("template.db"));
    const QString subjectFile = folder.filePath(QStringLiteral("subject.db"));
    const QString referenceFile = folder.filePath(QStringLiteral("reference.db"));
    MakeTemplate(templateFile);

    std::unique_ptr<TDesign> design;
    const BenchRatio::TSide subject{[&] {
                                        design.reset();
                                        CopyFile(templateFile, subjectFile);
                                        design = std::make_unique<TDesign>(subjectFile);
                                    },
                                    [&] { design->Apply(); }};
    sqlite3 *reference = nullptr;
    const BenchRatio::TSide bare{[&] {
                                     if (reference) {
                                         Driver().sqlite3_close(reference);
                                     }
                                     CopyFile(templateFile, referenceFile);
                                     Driver().sqlite3_open(referenceFile.toUtf8().constData(), &reference);
                                 },
                                 [&] {
                                     RawExec(reference, "PRAGMA foreign_keys = OFF");
                                     RawExec(reference, "BEGIN");
                                     RawExec(reference, "CREATE TABLE new_t(id INTEGER PRIMARY KEY, name TEXT NOT "
                                                        "NULL, qty TEXT, price REAL, note TEXT)");
                                     RawExec(reference, "INSERT INTO new_t(rowid, id, name, qty, price, note) "
                                                        "SELECT rowid, id, name, qty, price, note FROM t");
                                     RawExec(reference, "DROP TABLE t");
                                     RawExec(reference, "ALTER TABLE new_t RENAME TO t");
                                     RawExec(reference, "CREATE INDEX t_name ON t(name)");
                                     RawExec(reference, "CREATE INDEX t_qty ON t(qty, price)");
                                     RawExec(reference, "CREATE TRIGGER t_ins AFTER INSERT ON t BEGIN "
                                                        "INSERT INTO log VALUES (new.name); END");
                                     RawExec(reference, "PRAGMA foreign_key_check");
                                     RawExec(reference, "COMMIT");
                                     RawExec(reference, "PRAGMA foreign_keys = ON");
                                 }};
    BenchRatio::Measure(AState, subject, bare, Rounds);
    design.reset();
    if (reference) {
        Driver().sqlite3_close(reference);
    }
}

} // namespace

BENCHMARK(BM_DesignTypeChange)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The program's connections live on its main thread, with an application.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
