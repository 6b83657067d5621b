// SPDX-License-Identifier: GPL-3.0-or-later
// The parser facade on a whole script of mixed statements (20,000 and 100,000
// of them), and the grammar parser alone on it, each against sqlite3_prepare_v2
// (and finalize) of the same statements one after the other, their tables in
// place (goal for the facade: at most 2); the facade on one INSERT of 1 KB to
// 1.4 MB against preparing it (goal: at most 3, the cost per character flat:
// "ns_per_char"), with the heap the parse holds per character of text
// ("held_bytes_per_char"), each size the same run alone as after the others
// (both sides run once untimed first, so that no round pays for growing the
// heap). Also what the facade's cache holds after large texts.
#include "BenchPaths.h"
#include "sql/Korrin.SQLite3.BaseParser.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "GeneratedScript.h"
#include "Ratio.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <memory>

namespace {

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

// The bytes the heap has handed out and not had back.
double HeapInUseMB()
{
    return double(mallinfo2().uordblks) / 1024 / 1024;
}

// One INSERT of AChars characters or a little more, rows of mixed values.
QString LargeInsert(qsizetype AChars)
{
    QString text = QStringLiteral("INSERT INTO log (id, note) VALUES ");
    for (int i = 0; text.size() < AChars; ++i) {
        text += QStringLiteral("%1(%2, 'note %2')").arg(i ? QStringLiteral(", ") : QString()).arg(i);
    }
    return text;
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
    const QString script = GeneratedScript::MixedStatements(int(AState.range(0)), false);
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

// The facade on one large statement against preparing it; the heap the parse
// holds at its end (its tokens and statement model, the parser's buffers) per
// character of the text.
void BM_ParserFacadeLargeStatement(benchmark::State &AState)
{
    const auto database = OpenWithTables();
    const QString text = LargeInsert(AState.range(0));
    const QByteArray rawText = text.toUtf8();
    double held = 0;
    BenchRatio::TSide subject{nullptr, [&] {
                                  const double before = HeapInUseMB();
                                  TSQLiteParser parser;
                                  parser.SetSQL(text);
                                  if (!parser.Successful()) {
                                      std::abort();
                                  }
                                  held = std::max(held, HeapInUseMB() - before);
                                  benchmark::DoNotOptimize(parser.Tokens().size());
                              }};
    BenchRatio::TSide reference{nullptr, [&] { PrepareAll(*database, rawText); }};
    // Untimed: the first parse of a large text grows the heap, which an earlier benchmark may have done already.
    subject.Run();
    reference.Run();
    held = 0;
    BenchRatio::Measure(AState, subject, reference, 7);
    AState.counters["chars"] = double(text.size());
    AState.counters["ns_per_char"] = AState.counters["subject_ms"] * 1e6 / double(text.size());
    AState.counters["held_bytes_per_char"] = held * 1024 * 1024 / double(text.size());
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

BENCHMARK_CAPTURE(BM_ParserFacade, Facade, true)
    ->Arg(20000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParserFacade, GrammarParserAlone, false)
    ->Arg(20000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParserFacadeLargeStatement)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(400000)
    ->Arg(1400000)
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
