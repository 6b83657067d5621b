// SPDX-License-Identifier: GPL-3.0-or-later
// Parsing speed of the grammar parser: generated scripts of mixed statements at
// three sizes (parsing must stay linear in the input) and one INSERT ... VALUES
// of 10 MB. Each run builds the whole statement model, as the program does.
#include "sql/Korrin.SQLite3.BaseParser.h"

#include "GeneratedScript.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

QString LargeInsert(qsizetype ASize)
{
    QString text = QStringLiteral("INSERT INTO t (id, name, value, data) VALUES ");
    text.reserve(ASize + 256);
    for (int i = 0; text.size() < ASize; ++i) {
        if (i > 0) {
            text += QStringLiteral(", ");
        }
        text += QStringLiteral("(%1, 'name %1', %1.5, x'0A0B0C')").arg(i);
    }
    return text;
}

void Parse(benchmark::State &AState, const QString &AText, int64_t AStatements)
{
    for (auto _ : AState) {
        TSQLiteBaseParser parser;
        parser.SetSourceStream(AText);
        parser.Execute();
        if (!parser.Successful()) {
            AState.SkipWithError("the generated SQL did not parse");
            break;
        }
        benchmark::DoNotOptimize(parser.SQLList().Count());
    }
    AState.SetItemsProcessed(AState.iterations() * AStatements);
    AState.SetBytesProcessed(AState.iterations() * int64_t(AText.size()) * 2);
}

void BM_ParseMixedScript(benchmark::State &AState)
{
    const int statements = int(AState.range(0));
    const QString script = GeneratedScript::MixedStatements(statements);
    Parse(AState, script, statements);
    AState.SetComplexityN(statements);
}
BENCHMARK(BM_ParseMixedScript)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oN);

void BM_ParseLargeInsert(benchmark::State &AState)
{
    const QString insert = LargeInsert(qsizetype(10) * 1000 * 1000);
    Parse(AState, insert, 1);
}
BENCHMARK(BM_ParseLargeInsert)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
