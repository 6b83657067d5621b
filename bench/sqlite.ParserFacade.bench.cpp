// SPDX-License-Identifier: GPL-3.0-or-later
// The parser facade on a whole script of mixed statements, and the grammar
// parser alone on it, each against sqlite3_prepare_v2 (and finalize) of the
// same statements one after the other, their tables in place (goal for the
// facade: at most 2). Also what the facade's cache holds after large texts.
#include "BenchPaths.h"
#include "sql/Korrin.SQLite3.BaseParser.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "GeneratedScript.h"
#include "Ratio.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>
#include <memory>

namespace {

constexpr int Statements = 20000;

QString Script()
{
    return GeneratedScript::MixedStatements(Statements, false);
}

TSQLite3Driver &Driver()
{
    return *SQLite3DriverList().SQLite3Driver();
}

std::unique_ptr<TDLSQLiteDatabase> OpenWithTables()
{
    if (!Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        std::abort();
    }
    auto database = std::make_unique<TDLSQLiteDatabase>();
    database->SetFileName(QStringLiteral(":memory:"));
    database->SetConnected(true);
    database->Execute(QStringLiteral("create table t(id integer primary key, a, b, x, y, v, s, name, g);"
                                     "create table u(id integer primary key);"
                                     "create table log(id, note);"
                                     "create table kv(k text primary key, v);"));
    return database;
}

// Prepares every statement of the UTF-8 script in turn, as a script runner does.
void PrepareAll(TDLSQLiteDatabase &ADatabase, const QByteArray &AScript)
{
    TSQLite3Driver &driver = Driver();
    const char *tail = AScript.constData();
    const char *end = tail + AScript.size();
    while (tail < end) {
        sqlite3_stmt *stmt = nullptr;
        // -1: with a length SQLite copies the rest of the text for every statement.
        if (driver.sqlite3_prepare_v2(ADatabase.Handle(), tail, -1, &stmt, &tail) != SQLITE_OK) {
            std::abort();
        }
        if (!stmt) {
            break;
        }
        driver.sqlite3_finalize(stmt);
    }
}

void BM_ParserFacade(benchmark::State &AState, bool AFacade)
{
    const auto database = OpenWithTables();
    const QString script = Script();
    const QByteArray rawScript = script.toUtf8();
    BenchRatio::TSide subject{nullptr, [&] {
                                  if (AFacade) {
                                      TSQLiteParser parser;
                                      parser.SetSQL(script);
                                      if (!parser.Successful()) {
                                          std::abort();
                                      }
                                      benchmark::DoNotOptimize(parser.Tokens().size());
                                  } else {
                                      TSQLiteBaseParser parser;
                                      parser.SetSourceStream(script);
                                      parser.Execute();
                                      if (!parser.Successful()) {
                                          std::abort();
                                      }
                                  }
                              }};
    BenchRatio::TSide reference{nullptr, [&] { PrepareAll(*database, rawScript); }};
    BenchRatio::Measure(AState, subject, reference, 7);
}

// The bytes the heap has handed out and not had back.
double HeapInUseMB()
{
    return double(mallinfo2().uordblks) / 1024 / 1024;
}

// Twelve 1.4 MB INSERTs asked of the cache one after the other: how much
// memory the cache keeps for them.
void BM_ParserCacheMemory(benchmark::State &AState)
{
    QList<QString> inserts;
    for (int n = 0; n < 12; ++n) {
        QString text = QStringLiteral("INSERT INTO t%1 (id, name, value) VALUES ").arg(n);
        for (int i = 0; text.size() < 1400000; ++i) {
            text += QStringLiteral("%1(%2, 'name %2', %2.5)").arg(i ? QStringLiteral(", ") : QString()).arg(i);
        }
        inserts.append(text);
    }
    double grown = 0;
    for (auto _ : AState) {
        TSQLiteParser::FreeParserCache();
        const double before = HeapInUseMB();
        for (const QString &text : std::as_const(inserts)) {
            benchmark::DoNotOptimize(TSQLiteParser::GetParser(text)->MainSQLCommand());
        }
        grown = HeapInUseMB() - before;
    }
    TSQLiteParser::FreeParserCache();
    AState.counters["cache_grew_MB"] = grown;
    AState.counters["texts_MB"] = 12 * 1400000.0 * 2 / 1024 / 1024;
}

} // namespace

BENCHMARK_CAPTURE(BM_ParserFacade, Facade, true)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParserFacade, GrammarParserAlone, false)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParserCacheMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
