// SPDX-License-Identifier: GPL-3.0-or-later
// Splitting speed of both strategies over a generated 50 MB script of mixed
// statements, triggers with CASE ... END, comments and long strings; and the
// splitter's throughput as a share of a bare scan's over the same text in the
// same rounds (goal: at least 0.5), giving positions and giving copied texts.
#include "sql/Korrin.SQLite3.TinyParser.h"

#include "GeneratedScript.h"
#include "Ratio.h"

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

// The least any splitter does: read every character once, knowing whether it
// stands inside a string, and count the semicolons outside.
qsizetype BareScan(const QString &AText)
{
    qsizetype semicolons = 0;
    bool quoted = false;
    for (const QChar c : AText) {
        if (c == u'\'') {
            quoted = !quoted;
        } else if (c == u';' && !quoted) {
            ++semicolons;
        }
    }
    return semicolons;
}

enum class TSplitForm { Positions, Copies, TriggerPositions };

void BM_SplitVsBareScan(benchmark::State &AState, TSplitForm AForm)
{
    const QString &script = GeneratedScript::Script();
    qsizetype result = 0;
    BenchRatio::TSide subject{nullptr, [&] {
                                  if (AForm == TSplitForm::Copies) {
                                      QStringList items;
                                      SplitSQLStatementsFast(script, items);
                                      result += items.size();
                                  } else if (AForm == TSplitForm::TriggerPositions) {
                                      // The token scan SplitRanges picks for a script with triggers.
                                      result += TinyParser::SplitRangesWithTriggers(script).size();
                                  } else {
                                      result += TinyParser::SplitRangesFast(script).size();
                                  }
                              }};
    BenchRatio::TSide reference{nullptr, [&] { result += BareScan(script); }};
    BenchRatio::Measure(AState, subject, reference, 7, true);
    benchmark::DoNotOptimize(result);
}

} // namespace

BENCHMARK_CAPTURE(BM_SplitVsBareScan, Positions, TSplitForm::Positions)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SplitVsBareScan, Copies, TSplitForm::Copies)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SplitVsBareScan, TriggerPositions, TSplitForm::TriggerPositions)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Split, Fast, &SplitSQLStatementsFast)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Split, WithTriggers, &SplitSQLStatementsWithTriggers)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
