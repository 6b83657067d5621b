// SPDX-License-Identifier: GPL-3.0-or-later
// What the heap probe costs the program's new and delete: malloc and free as
// the reference, then new and delete of the same 64 bytes unarmed (the cost
// every run pays) and armed (tracking, filling and parking with a release stack).
#include "system/Korrin.System.HeapProbe.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr size_t BlockSize = 64;

void BM_MallocFree(benchmark::State &AState)
{
    for (auto _ : AState) {
        void *block = std::malloc(BlockSize);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

void BM_NewDelete(benchmark::State &AState, bool AArmed)
{
    if (AArmed && !HeapProbe::Arm(QStringLiteral("16384"))) {
        AState.SkipWithError("no heap probe in this build");
        return;
    }
    for (auto _ : AState) {
        char *block = new char[BlockSize];
        benchmark::DoNotOptimize(block);
        delete[] block;
    }
    HeapProbe::Disarm();
}

} // namespace

BENCHMARK(BM_MallocFree);
BENCHMARK_CAPTURE(BM_NewDelete, Unarmed, false);
BENCHMARK_CAPTURE(BM_NewDelete, Armed, true);

BENCHMARK_MAIN();
