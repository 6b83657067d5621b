// SPDX-License-Identifier: GPL-3.0-or-later
// Splitting speed of both strategies over a generated 50 MB script of mixed
// statements, triggers with CASE ... END, comments and long strings.
#include "sql/Korrin.SQLite3.TinyParser.h"

#include "GeneratedScript.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

using TSplit = void (*)(const QString &, QStringList &);

void BM_Split(benchmark::State &AState, TSplit ASplit)
{
    const QString &script = GeneratedScript::Script();
    QStringList items;
    for (auto _ : AState) {
        ASplit(script, items);
        benchmark::DoNotOptimize(items.size());
    }
    // One byte per character: the generated script is ASCII.
    AState.SetBytesProcessed(int64_t(AState.iterations()) * script.size());
    AState.counters["statements"] = double(items.size());
}

} // namespace

BENCHMARK_CAPTURE(BM_Split, Fast, &SplitSQLStatementsFast)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Split, WithTriggers, &SplitSQLStatementsWithTriggers)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
