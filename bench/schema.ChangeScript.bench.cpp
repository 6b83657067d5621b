// SPDX-License-Identifier: GPL-3.0-or-later
// Rebuilding a table through the table editor's plan against the same
// statements run by hand through the library (the bundled one): a table of
// 1,000,000 rows with two indexes and a trigger gets one more column, the
// editor set to rebuild tables (SQLite's twelve steps: a new table, the rows
// copied, the old one dropped, the new one renamed, the indexes and the
// trigger made again, the foreign keys checked), so that both sides copy the
// rows. The subject runs the plan through ChangePlan::Apply as the designer
// does, with everything it checks (the copied row count, the dependents, the
// settings) and the schema model's refresh; the reference runs each of the
// plan's statements with sqlite3_exec, nothing checked. Each run starts from
// a fresh copy of the same file, made untimed. Goal: ratio at most 1.3.
#include "BenchPaths.h"
#include "schema/ChangePlan.h"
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

const qint64 Rows = BenchRatio::EnvRows("TESSALY_BENCH_REBUILD_ROWS", 1000000);
const int Rounds = int(BenchRatio::EnvRows("TESSALY_BENCH_REBUILD_ROUNDS", 5));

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

// The designer's side of one run: the connection, its schema model and the edit.
struct TDesign {
    TDLSQLiteDatabase Database;
    TDLSQLiteMetadata Model;
    std::unique_ptr<TSQLiteTableInfo> Dest;
    TSQLiteTableEditor Editor;
    TChangePlan Plan;

    explicit TDesign(const QString &AFile)
    {
        Database.SetFileName(AFile);
        Model.SetDatabase(&Database);
        Database.SetConnected(true);
        auto *source = static_cast<TSQLiteTableInfo *>(Model.FindTable(QStringLiteral("main"), QStringLiteral("t")));
        Dest = CloneObject(source);
        Editor.SetSourceTableInfo(source);
        Editor.SetDestTableInfo(Dest.get());
        Dest->AddSQLiteField(QStringLiteral("extra"), QStringLiteral("TEXT"));
        // Else one ALTER TABLE ADD COLUMN would be the plan, and no row copied.
        const TTableRestructureMode mode = TSQLiteTableEditor::TableRestructureMode();
        TSQLiteTableEditor::SetTableRestructureMode(TTableRestructureMode::trmRebuild);
        Plan = Editor.GetPlan();
        TSQLiteTableEditor::SetTableRestructureMode(mode);
    }
};

void BM_RebuildTable(benchmark::State &AState)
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
                                    [&] { ChangePlan::Apply(design->Database, design->Plan, &design->Model); }};
    // The plan's statements, in order, as the reference runs them.
    QList<QByteArray> statements;
    {
        CopyFile(templateFile, subjectFile);
        const TDesign probe(subjectFile);
        bool copies = false;
        for (const TChangeStep &step : probe.Plan.Steps()) {
            copies = copies || step.Kind == TChangeStepKind::skCopy;
            if (step.Kind != TChangeStepKind::skComment && !step.SQL.isEmpty()) {
                statements.append(step.SQL.toUtf8());
            }
        }
        if (!copies) {
            AState.SkipWithError("the plan does not rebuild the table");
            return;
        }
    }
    sqlite3 *reference = nullptr;
    const BenchRatio::TSide bare{[&] {
                                     if (reference) {
                                         Driver().sqlite3_close(reference);
                                     }
                                     CopyFile(templateFile, referenceFile);
                                     Driver().sqlite3_open(referenceFile.toUtf8().constData(), &reference);
                                 },
                                 [&] {
                                     for (const QByteArray &statement : statements) {
                                         RawExec(reference, statement.constData());
                                     }
                                 }};
    BenchRatio::Measure(AState, subject, bare, Rounds);
    AState.counters["statements"] = double(statements.size());
    design.reset();
    if (reference) {
        Driver().sqlite3_close(reference);
    }
}

} // namespace

BENCHMARK(BM_RebuildTable)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The program's connections live on its main thread, with an application.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
