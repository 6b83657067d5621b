// SPDX-License-Identifier: GPL-3.0-or-later
// Parsing speed of the grammar parser: generated scripts of mixed statements at
// three sizes (parsing must stay linear in the input) and one INSERT ... VALUES
// of 10 MB. Each run builds the whole statement model, as the program does.
#include "sql/Korrin.SQLite3.BaseParser.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

QString MixedScript(int AStatements)
{
    QString text;
    text.reserve(qsizetype(AStatements) * 90);
    for (int i = 0; i < AStatements; ++i) {
        switch (i % 10) {
        case 0:
            text +=
                QStringLiteral("SELECT a, b + 1 AS n FROM t%1 WHERE x >= 1.5e3 AND y <> :p ORDER BY a DESC;\n").arg(i);
            break;
        case 1:
            text += QStringLiteral("INSERT INTO log (id, note) VALUES (%1, 'it''s row %1');\n").arg(i);
            break;
        case 2:
            text += QStringLiteral("UPDATE t SET v = v + 1, s = 'x' WHERE id IN (1, 2, 3) RETURNING id;\n");
            break;
        case 3:
            text += QStringLiteral("DELETE FROM t WHERE id = %1 AND name LIKE 'a%';\n").arg(i);
            break;
        case 4:
            text += QStringLiteral("SELECT t.id, count(*) OVER (PARTITION BY g) FROM t JOIN u ON u.id = t.id "
                                   "GROUP BY t.id;\n");
            break;
        case 5:
            text += QStringLiteral("CREATE TABLE IF NOT EXISTS c%1 (id INTEGER PRIMARY KEY, name TEXT NOT NULL "
                                   "DEFAULT '', CHECK (id > 0));\n")
                        .arg(i);
            break;
        case 6:
            text +=
                QStringLiteral("WITH r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT * FROM r;\n");
            break;
        case 7:
            text += QStringLiteral("INSERT INTO kv (k, v) VALUES ('k%1', %1) ON CONFLICT (k) DO UPDATE SET v = "
                                   "excluded.v;\n")
                        .arg(i);
            break;
        case 8:
            text += QStringLiteral("SELECT CASE WHEN a IS NULL THEN 0 ELSE CAST(a AS INTEGER) END FROM t;\n");
            break;
        default:
            text += QStringLiteral("PRAGMA cache_size = -2000;\n");
            break;
        }
    }
    return text;
}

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
    const QString script = MixedScript(statements);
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
